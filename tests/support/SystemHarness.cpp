/*
 * Prepares and observes the processes of an end-to-end test by polling until a deadline. The
 * namespace is set first, because children take over the environment when they start. After that a
 * test can wait for the service's node, find the viewer's window and compare its pixels with a
 * reference picture. The waits for a node or window also end early when the watched process stops
 * running.
 */
#include "SystemHarness.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "ServiceNode.h"
#include "SimulatedUps.h"

void UseOwnMessagingNamespace() {
  // The process ID keeps test programs that run at the same time in separate namespaces.
  const std::string name = "system-test-" + std::to_string(GetCurrentProcessId());
  SetEnvironmentVariableA("WKDIPC_NAMESPACE", name.c_str());
}

bool WaitForNode(const char* name, uint32_t milliseconds, const ChildProcess* watched) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  // The deadline is tested before the lookup, so a time of 0 returns false without looking.
  while (GetTickCount64() < end && (watched == nullptr || watched->Running())) {
    if (ServiceNode::NodeExists(name) != 0) {
      return true;
    }
    Sleep(20);
  }
  return false;
}

namespace {

struct WindowSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK TakeViewerWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char className[32] = {};
  GetClassNameA(window, className, sizeof className);
  // Returning TRUE moves EnumWindows on to the next window, and FALSE below ends the search at the
  // first match. Checking the owner keeps a window of the same class in another process from being
  // taken.
  if (owner != search->processId || !IsWindowVisible(window) ||
      std::string(className) != "GuiTest") {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

}  // namespace

HWND WaitForViewerWindow(const ChildProcess& viewer, uint32_t milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  while (GetTickCount64() < end && viewer.Running()) {
    // Each pass searches afresh, since the viewer may create or show its window between two
    // passes.
    WindowSearch search = {viewer.Id(), nullptr};
    EnumWindows(TakeViewerWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) {
      return search.found;
    }
    Sleep(20);
  }
  return nullptr;
}

size_t DifferencesFromExpected(HWND window, bool rows, const std::vector<std::string>& values,
                               uint32_t milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  for (;;) {
    const Picture shown = CaptureClientAreaFromScreen(window);
    // The reference is redrawn at the captured size on every pass, so a change of window size
    // while waiting does not spoil the comparison.
    const Picture expected =
        DrawReference(shown.width, shown.height, rows ? SixRows(values) : NotAvailableLine());
    const size_t differences = CountDifferences(shown, expected);
    // The deadline is tested after the comparison, so even a time of 0 gives one real result.
    if (differences == 0 || GetTickCount64() >= end) {
      return differences;
    }
    Sleep(50);
  }
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line endings as they are. A file that cannot be opened yields an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SimulatedRowValues() {
  SimulatedUps simulated;
  const UpsIdentity identity = simulated.Query().identity;
  // The order is that of the labels in SixRows, which differs from a plain listing by name: the
  // UPS ID is fifth and the battery date last.
  return {identity.model,        identity.firmwareRevision,
          identity.serialNumber, identity.manufactureDate,
          identity.upsId,        identity.batteryReplacementDate};
}
