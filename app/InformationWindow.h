// The program's only window: six label/value rows of UpsInformation, or a
// single line when the data is not available.
#pragma once

#include <windows.h>

// Returned at once when the window class cannot be registered or the window
// cannot be created; without a window no WM_QUIT would ever end the loop.
constexpr int WindowUnavailableExitCode = 2;

inline constexpr char InformationWindowClass[] = "GuiTest";
inline constexpr char InformationWindowTitle[] = "UPS Information";

int RunInformationWindow(HINSTANCE instance, int showCommand);
LRESULT CALLBACK InformationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
