/*
 * Turns environment variables into a Settings value. FromEnvironment starts from the defaults and
 * sets a field only when ReadVariable finds its variable; an empty one counts as unset. Numbers
 * pass through ParseDecimal, whose 0 also stands for invalid text, so bad input is never reported.
 */
#include "Settings.h"

#include <windows.h>

namespace {

// The process environment as Win32 keeps it: a program's SetEnvironmentVariable
// counts, the C runtime's private copy does not matter.
bool ReadVariable(const char* name, std::string& value) {
  char small[256];
  DWORD length = GetEnvironmentVariableA(name, small, sizeof small);
  if (length == 0) {
    return false;
  }
  // On success the length excludes the NUL, otherwise it is the size needed including it: 255
  // characters fit here, 256 give 257.
  if (length < sizeof small) {
    value.assign(small, length);
    return true;
  }
  std::string large(length, '\0');
  length = GetEnvironmentVariableA(name, &large[0], static_cast<DWORD>(large.size()));
  // The variable may have grown or vanished between the two calls.
  if (length == 0 || length >= large.size()) {
    return false;
  }
  large.resize(length);
  value = large;
  return true;
}

}  // namespace

uint32_t ParseDecimal(const std::string& text) {
  if (text.empty() || text.size() > 10) {
    return 0;
  }
  // Ten digits reach at most 9,999,999,999, so 64 bits cannot wrap; 4294967295 passes and
  // 4294967296 gives 0.
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return 0;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(value);
}

Settings Settings::FromEnvironment() {
  Settings settings;
  std::string value;
  if (ReadVariable("WKDIPC_NAMESPACE", value)) {
    settings.nameSpace = value;
  }
  if (ReadVariable("WKDIPC_TICK_MS", value)) {
    const uint32_t tick = ParseDecimal(value);
    if (tick >= 1 && tick <= MaxTickMs) {
      settings.tickMs = tick;
    }
  }
  if (ReadVariable("WKDIPC_TIMEOUT_MS", value)) {
    settings.timeoutMs = ParseDecimal(value);
  }
  if (ReadVariable("WKDIPC_ALLOW_INTERACTIVE", value)) {
    settings.allowInteractive = value == "1";
  }
  return settings;
}
