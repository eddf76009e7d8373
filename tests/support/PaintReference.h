// Pictures of a client area as 0x00RRGGBB pixels: drawn as the information window
// should paint it, or captured from a window on the screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct TextAt {
  int x;
  int y;
  std::string text;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// White background and each text drawn with TextOutA in the default font and colours.
Picture DrawReference(int width, int height, const std::vector<TextAt>& texts);

// The six label/value rows, or the not-available line.
std::vector<TextAt> SixRows(const std::vector<std::string>& values);
std::vector<TextAt> NotAvailableLine();

// The window's client area, read from the window's own device context.
Picture CaptureClientArea(HWND window);

// The window's client area as it stands on the screen (works for another process's window).
Picture CaptureClientAreaFromScreen(HWND window);

size_t CountDifferences(const Picture& a, const Picture& b);
