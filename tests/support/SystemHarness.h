// Real processes for the end-to-end tests: the service, the viewer, and what the
// viewer shows, all under one messaging namespace of this test process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PaintReference.h"

// Puts this process (and every child it starts) into a namespace of its own.
// Must run before the first node of the process is created.
void UseOwnMessagingNamespace();

// Waits for a node of that name; gives up early when the watched process ends.
bool WaitForNode(const char* name, uint32_t milliseconds, const ChildProcess* watched = nullptr);

// The visible top-level window of class "GuiTest" of a process, or null when none
// appeared within the time or the process ended first.
HWND WaitForViewerWindow(const ChildProcess& viewer, uint32_t milliseconds);

// Captures the window until it shows the expected picture or the time runs out,
// and gives the number of pixels that differ from it at the end.
size_t DifferencesFromExpected(HWND window, bool rows, const std::vector<std::string>& values,
                               uint32_t milliseconds);

std::string ReadFile(const std::string& path);

// The six row values the service's simulated UPS answers with.
std::vector<std::string> SimulatedRowValues();
