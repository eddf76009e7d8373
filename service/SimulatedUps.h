// A built-in UPS with plausible identification data, for demonstrations and for
// running without a UPS. An INI file can replace its texts one by one.
#pragma once

#include <string>

#include "IdentitySource.h"

// The INI file: one section [UPS] with any of these keys (case-insensitive, like
// every INI key); a key that is present replaces the built-in text, even with an
// empty value:
//   Model, FirmwareRevision, SerialNumber, ManufactureDate, UpsId,
//   BatteryReplacementDate  - the six texts
//   Available               - 1/TRUE/YES (default) or 0/FALSE/NO: 0 makes every
//                             query fail with NoData, i.e. the reply "FALSE"
// Other keys in [UPS] are refused, so that a misspelt key does not pass unnoticed;
// other sections are ignored. Values are read with GetPrivateProfileStringA, so
// surrounding quotes are dropped and a value is cut at 1023 characters.
inline constexpr char kSimulatedUpsSection[] = "UPS";

class SimulatedUps : public IdentitySource {
 public:
  SimulatedUps();

  // Applies the overrides of the INI file; call it before the first Query. 0 and *error set (for
  // the option error message) when the file cannot be read, a key is unknown or Available has a
  // value other than those above; the identity is then unchanged.
  int ApplyIni(const std::string& path, std::string* error);

  QueryResult Query() override;

  const UpsIdentity& identity() const { return identity_; }

 private:
  UpsIdentity identity_;
};
