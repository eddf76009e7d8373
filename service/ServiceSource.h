// The source stack the settings choose: the simulated UPS (with its INI file) or
// a NUT server, each failure logged, behind a cache.
#pragma once

#include <memory>
#include <string>

#include "CachedSource.h"
#include "IdentitySource.h"
#include "LoggingSource.h"
#include "ServiceLog.h"
#include "ServiceSettings.h"

class ServiceSource {
 public:
  // 0 and *error set when the INI file cannot be used (an option error).
  int Configure(const ServiceSettings& settings, ServiceLog& log, std::string* error);

  // The top of the stack; valid after a successful Configure, for as long as this object.
  IdentitySource& Source() { return *cached_; }
  // For the ready line: "simulated UPS", "simulated UPS, INI file <path>",
  // "NUT ups@host:port".
  const std::string& Description() const { return description_; }

 private:
  std::unique_ptr<IdentitySource> origin_;
  std::unique_ptr<LoggingSource> logging_;
  std::unique_ptr<CachedSource> cached_;
  std::string description_;
};

CachePolicy CachePolicyFor(const ServiceSettings& settings);
