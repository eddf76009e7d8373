// The identification data of one UPS as the service answers it: an availability
// flag and six texts, and the seven reply texts they become.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

struct UpsIdentity {
  bool available = false;
  std::string model;
  std::string firmwareRevision;
  std::string serialNumber;
  std::string manufactureDate;
  std::string upsId;
  std::string batteryReplacementDate;
};

// The six texts in reply order (reply parameters 1 to 6).
inline constexpr std::array<std::string UpsIdentity::*, 6> kIdentityFields = {
    &UpsIdentity::model,        &UpsIdentity::firmwareRevision,
    &UpsIdentity::serialNumber, &UpsIdentity::manufactureDate,
    &UpsIdentity::upsId,        &UpsIdentity::batteryReplacementDate,
};

inline constexpr char kAvailableText[] = "TRUE";
inline constexpr char kNotAvailableText[] = "FALSE";
inline constexpr std::size_t kReplyTextCount = 7;

// The reply's seven texts: "TRUE" or "FALSE", then the six fields in order. Without
// data the six texts are empty, whatever the identity holds. Each becomes one reply
// parameter of size() + 1 bytes (the text and its NUL, i.e. c_str()). Texts are not
// cut to any field width: that is the reader's business.
std::vector<std::string> ReplyTexts(const UpsIdentity& identity);
