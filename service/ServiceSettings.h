// What the service is told to do: its node name, its source and how long answers
// are kept.
#pragma once

#include <cstdint>
#include <string>

#include "NutAddress.h"

inline constexpr char kDefaultServiceNodeName[] = "UPSInfo";
inline constexpr uint32_t kDefaultCacheSeconds = 5;
inline constexpr uint32_t kMaxCacheSeconds = 3600;
// A failure is kept at most this long (less when answers are kept for less), so
// that a restarted driver or server shows soon.
inline constexpr uint32_t kMaxFailureKeepMs = 1000;

struct ServiceSettings {
  std::string nodeName = kDefaultServiceNodeName;
  // The simulated UPS (the default source), its texts replaced from this INI file
  // when it is not empty.
  std::string iniPath;
  // Ask this NUT server instead of simulating.
  bool useNut = false;
  NutAddress nutAddress;
  uint32_t cacheSeconds = kDefaultCacheSeconds;
};
