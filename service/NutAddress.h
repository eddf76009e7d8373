// The address of one UPS on a NUT server, in the form NUT's own clients use:
// upsname@host[:port], host being a name, an IPv4 address or [IPv6].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint16_t kNutDefaultPort = 3493;

struct NutAddress {
  std::string upsName;
  std::string host;  // without the brackets of an IPv6 literal
  uint16_t port = kNutDefaultPort;
};

// 1 and *address filled, or 0 for: a missing '@', an empty UPS name or host, a UPS
// name holding characters that would break a request line (blank, control, '"',
// '\\', '@'), a port that is empty, not all decimal digits, 0 or above 65535, or an
// unclosed '['.
int ParseNutAddress(std::string_view text, NutAddress* address);

// "ups@host:port" ("ups@[::1]:port" for IPv6), for log lines.
std::string FormatNutAddress(const NutAddress& address);
