// The library's settings, environment variables read once per start
// (InitApplication), never afterwards.
#pragma once

#include <cstdint>
#include <string>

struct Settings {
  static constexpr uint32_t DefaultTickMs = 100;
  static constexpr uint32_t MaxTickMs = 60000;

  // WKDIPC_NAMESPACE: every node name of the process lives in this namespace.
  std::string nameSpace;
  // WKDIPC_TICK_MS: 1 to 60,000; anything else keeps the default.
  uint32_t tickMs = DefaultTickMs;
  // WKDIPC_TIMEOUT_MS: 0 (unset or invalid) leaves time-outs to the caller.
  uint32_t timeoutMs = 0;
  // WKDIPC_ALLOW_INTERACTIVE=1: interactive users may connect to this
  // process's nodes too (a service under another account serving desktop programs).
  bool allowInteractive = false;

  static Settings FromEnvironment();
};

// Decimal digits only, no sign, no blanks; 0 when the text is none or overflows.
uint32_t ParseDecimal(const std::string& text);
