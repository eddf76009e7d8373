/*
 * Splits the text into views of UPS name, host and port, checks them together, and only then
 * writes to the caller's structure, so a failed parse leaves it untouched. FormatNutAddress goes
 * the other way and puts brackets around a host that contains a colon.
 */
#include "NutAddress.h"

namespace {

bool IsBlankOrControl(char c) {
  // As a negative signed char, a byte above 0x7F would fall under the 0x20 test; as unsigned it
  // passes.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

bool IsValidUpsName(std::string_view name) {
  if (name.empty()) {
    return false;
  }
  for (const char c : name) {
    if (IsBlankOrControl(c) || c == '"' || c == '\\' || c == '@') {
      return false;
    }
  }
  return true;
}

bool IsValidHost(std::string_view host) {
  if (host.empty()) {
    return false;
  }
  for (const char c : host) {
    if (IsBlankOrControl(c) || c == '[' || c == ']' || c == '@') {
      return false;
    }
  }
  return true;
}

bool ParsePort(std::string_view text, uint16_t* port) {
  // Five digits keep value at 99999 or below, so it cannot overflow before the range test.
  if (text.empty() || text.size() > 5) {
    return false;
  }
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) {
    return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

int ParseNutAddress(std::string_view text, NutAddress* address) {
  const auto at = text.find('@');
  if (at == std::string_view::npos) {
    return 0;
  }
  const std::string_view upsName = text.substr(0, at);
  std::string_view rest = text.substr(at + 1);
  std::string_view host;
  std::string_view portText;
  bool hasPort = false;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) {
      return 0;
    }
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        return 0;
      }
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    // An unbracketed host ends at the first colon, so "ups@::1" yields an empty host and is
    // rejected.
    const auto colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      hasPort = true;
      portText = rest.substr(colon + 1);
    }
  }
  uint16_t port = kNutDefaultPort;
  // hasPort tells "ups@host:" from "ups@host": the first has an empty port text and fails, the
  // second keeps the default port.
  if (!IsValidUpsName(upsName) || !IsValidHost(host) || (hasPort && !ParsePort(portText, &port))) {
    return 0;
  }
  address->upsName = std::string(upsName);
  address->host = std::string(host);
  address->port = port;
  return 1;
}

std::string FormatNutAddress(const NutAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  std::string text = address.upsName + "@";
  text += ipv6 ? "[" + address.host + "]" : address.host;
  text += ":" + std::to_string(address.port);
  return text;
}
