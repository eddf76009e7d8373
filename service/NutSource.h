// The identity of one UPS as a NUT upsd reports it.
#pragma once

#include <cstdint>

#include "IdentitySource.h"
#include "NutAddress.h"
#include "NutConnection.h"

inline constexpr uint32_t kDefaultNutTimeoutMs = 2000;

// Each Query opens one connection, sends the GET VAR requests for the six fields,
// plus device.model and device.serial for the servers that have moved model and
// serial there, and LOGOUT, all at once, and reads the answers: one round trip. A
// variable the server does not support gives the empty text; any other ERR, a
// malformed line, a closed connection or the time bound (connect and all reads
// together) gives a failure. Thread-safe: queries share no state.
class NutSource : public IdentitySource {
 public:
  explicit NutSource(NutAddress address, uint32_t timeoutMs = kDefaultNutTimeoutMs);

  QueryResult Query() override;

  const NutAddress& address() const { return address_; }

 private:
  WinsockSession winsock_;
  NutAddress address_;
  uint32_t timeoutMs_;
};
