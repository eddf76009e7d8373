// The service's command line: the start-up CmdLine with the service's own options
// on top, so that they follow the same syntax (tokens begin with '/' or '-', the
// first ':' splits key and value, quotes group text, "@" response files).
//
//   /NAME:<node>                node name (default UPSInfo)
//   /INI:<path>                 simulated UPS with texts from this INI file
//   /NUT:<upsname@host[:port]>  ask a NUT server instead
//   /CACHE:<seconds>            keep answers this long (default 5, 0 to 3600)
//   /?                          usage
//
// CmdLine's own keys (N, L, R, S, UID, MN, GN, NDP, INIT) are accepted and left
// to CmdLine; any other key and any plain word is an option error.
#pragma once

#include <string>
#include <vector>

#include "CmdLine.h"
#include "ServiceSettings.h"

// CmdLine keeps its destructor non-virtual (see CmdLine.h); so does this class.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class ServiceCmdLine : public CmdLine {
 public:
  // With parse not 0 the whole start-up set-up runs, this class's OnOption seeing
  // every option. With 0 nothing is read; Parse hands text on as usual.
  explicit ServiceCmdLine(int parse);

  void OnOption(const char* key, const char* value) override;

  const ServiceSettings& Settings() const { return settings_; }
  bool HelpRequested() const { return helpRequested_; }
  // Every option error, one text each, in the order found; the checks that need
  // all options (a response file that could not be opened, /INI with /NUT) come
  // last. Empty when the options are good.
  std::vector<std::string> Errors() const;

 private:
  void Fail(std::string text) { errors_.push_back(std::move(text)); }
  // The token as written, for error texts: "/KEY:value".
  std::string TokenText(const char* key, const char* value) const;

  ServiceSettings settings_;
  bool helpRequested_ = false;
  bool iniGiven_ = false;
  std::vector<std::string> errors_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The usage text, exit codes included, for /? and after option errors.
const char* ServiceUsageText();

inline constexpr int kExitStopped = 0;
inline constexpr int kExitOptionError = 2;
inline constexpr int kExitNotRegistered = 3;
