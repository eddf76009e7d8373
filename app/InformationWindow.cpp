/*
 * Shows the UPS record in one top-level window and runs until that window is closed.
 * RunInformationWindow registers the class, creates and shows the window, then pumps messages;
 * Windows hands each of them to InformationWindowProc, which paints on WM_PAINT. Painting reads
 * the global UpsInformation afresh each time, so the record must be filled before the window is
 * run. Closing the window destroys it, WM_DESTROY posts the quit message, and that ends the loop.
 */
#include "InformationWindow.h"

#include <cstring>

#include "UpsInformation.h"

namespace {

constexpr int WindowWidth = 500;
constexpr int WindowHeight = 180;
constexpr int LabelX = 20;
constexpr int ValueX = 300;
constexpr int FirstRowY = 20;
constexpr int RowSpacing = 20;
constexpr int NotAvailableX = 40;
constexpr int NotAvailableY = 60;
constexpr char NotAvailableText[] = "UPS Information not available!";

struct Row {
  const char* label;
  const char* value;
};

void PaintText(HDC dc, int x, int y, const char* text) {
  TextOutA(dc, x, y, text, static_cast<int>(std::strlen(text)));
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (UpsInformation.available == 1) {
    const Row rows[] = {
        {"UPS Model:", UpsInformation.model},
        {"Firmware Revision:", UpsInformation.firmwareRevision},
        {"UPS Serial Number:", UpsInformation.serialNumber},
        {"UPS Manufacture Date:", UpsInformation.manufactureDate},
        {"UPS ID:", UpsInformation.upsId},
        {"Last Battery Replacement Date:", UpsInformation.batteryReplacementDate},
    };
    // Rows step down by 20 pixels from y = 20, so the sixth and last one starts at y = 120.
    int y = FirstRowY;
    for (const Row& row : rows) {
      PaintText(dc, LabelX, y, row.label);
      PaintText(dc, ValueX, y, row.value);
      y += RowSpacing;
    }
  } else {
    PaintText(dc, NotAvailableX, NotAvailableY, NotAvailableText);
  }
  ValidateRect(window, nullptr);
  EndPaint(window, &paint);
}

}  // namespace

LRESULT CALLBACK InformationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    // The class styles already ask for a full repaint when the size changes, so nothing is left to
    // do here.
    case WM_SIZE:
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

int RunInformationWindow(HINSTANCE instance, int showCommand) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = InformationWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, "IDI_ICON1");
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = InformationWindowClass;
  // A class that is already registered under this name is accepted and used for the window.
  if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return WindowUnavailableExitCode;
  }

  HWND window = CreateWindowExA(0, InformationWindowClass, InformationWindowTitle,
                                WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, WindowWidth,
                                WindowHeight, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    return WindowUnavailableExitCode;
  }
  ShowWindow(window, showCommand);
  UpdateWindow(window);

  MSG message;
  // GetMessageA gives 0 for WM_QUIT and -1 on an error; comparing with > 0 ends the loop on both.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
