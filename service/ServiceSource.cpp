/*
 * Turns the settings into a chain of sources, built from the bottom up: the origin first, then
 * logging around it, then the cache around that.
 */
#include "ServiceSource.h"

#include <algorithm>

#include "NutSource.h"
#include "SimulatedUps.h"

CachePolicy CachePolicyFor(const ServiceSettings& settings) {
  CachePolicy policy;
  // The command line's limit of 3600 s gives 3,600,000 ms, well within 32 bits.
  policy.keepMs = settings.cacheSeconds * 1000;
  // 5 s of keeping gives failures 1000 ms; 0 s gives them 0 as well.
  policy.failureKeepMs = std::min(kMaxFailureKeepMs, policy.keepMs);
  return policy;
}

int ServiceSource::Configure(const ServiceSettings& settings, ServiceLog& log, std::string* error) {
  if (settings.useNut) {
    origin_ = std::make_unique<NutSource>(settings.nutAddress);
    description_ = "NUT " + FormatNutAddress(settings.nutAddress);
  } else {
    auto simulated = std::make_unique<SimulatedUps>();
    description_ = "simulated UPS";
    if (!settings.iniPath.empty()) {
      if (simulated->ApplyIni(settings.iniPath, error) == 0) {
        return 0;
      }
      description_ += ", INI file " + settings.iniPath;
    }
    origin_ = std::move(simulated);
  }
  logging_ = std::make_unique<LoggingSource>(*origin_, log);
  cached_ = std::make_unique<CachedSource>(*logging_, CachePolicyFor(settings));
  return 1;
}
