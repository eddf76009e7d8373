// Runs the real window through its message loop, captures its painted client area
// and compares it pixel for pixel with a reference drawn here with TextOutA.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "InformationWindow.h"
#include "PaintReference.h"
#include "UpsInformation.h"

namespace {

// What the timer callback saw of the running window.
struct Observation {
  bool found = false;
  RECT outer = {};
  RECT client = {};
  std::string className;
  std::string title;
  UINT_PTR classStyle = 0;
  HBRUSH background = nullptr;
  HCURSOR cursor = nullptr;
  HICON icon = nullptr;
  Picture picture;
};

// Global because a timer callback has no parameter for user data. ShowAndCapture resets it, and
// its contents are complete once that function returns.
Observation observed;

BOOL CALLBACK TakeFirstWindow(HWND window, LPARAM result) {
  *reinterpret_cast<HWND*>(result) = window;
  // FALSE ends the enumeration at the first window. If there is none, this is not called and the
  // caller's handle stays nullptr.
  return FALSE;
}

// Other test processes may show a window of the same class at the same time,
// so the window is looked for among this thread's own.
HWND ThisThreadsWindow() {
  HWND window = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), TakeFirstWindow, reinterpret_cast<LPARAM>(&window));
  return window;
}

void CALLBACK CaptureAndClose(HWND, UINT, UINT_PTR timer, DWORD) {
  // Timers repeat, so without this the capture could run a second time. A timer without a window
  // is identified by the id passed in here.
  KillTimer(nullptr, timer);
  HWND window = ThisThreadsWindow();
  observed.found = window != nullptr && FindWindowA(InformationWindowClass, InformationWindowTitle);
  if (window == nullptr) {
    // Ends the message loop when no window exists; the code 99 then fails the caller's check for 0
    // instead of leaving the test hanging.
    PostQuitMessage(99);
    return;
  }
  char text[64] = {};
  GetClassNameA(window, text, sizeof text);
  observed.className = text;
  GetWindowTextA(window, text, sizeof text);
  observed.title = text;
  GetWindowRect(window, &observed.outer);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height the paint
  // test uses.
  GetClientRect(window, &observed.client);
  observed.classStyle = GetClassLongPtrA(window, GCL_STYLE);
  observed.background = reinterpret_cast<HBRUSH>(GetClassLongPtrA(window, GCLP_HBRBACKGROUND));
  observed.cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCLP_HCURSOR));
  observed.icon = reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICON));

  observed.picture = CaptureClientArea(window);
  // Posted, so this callback finishes before the window handles the close; the picture has to be
  // taken before that.
  PostMessageA(window, WM_CLOSE, 0, 0);
}

// Shows the window with the record as given and returns the loop's result.
int ShowAndCapture(const UpsInformationRecord& record) {
  // The window takes its data from this global, so it must be filled before the loop starts.
  UpsInformation = record;
  observed = Observation();
  // With no window given, the id 0 is ignored and the system picks one, which the callback
  // receives. The callback runs from the message loop, so it cannot fire before
  // RunInformationWindow dispatches messages.
  SetTimer(nullptr, 0, 200, CaptureAndClose);
  return RunInformationWindow(GetModuleHandleA(nullptr), SW_SHOWNORMAL);
}

// The status text stays "TRUE" even when available is 0 or 2, so those cases show that the picture
// follows the number and not the text.
UpsInformationRecord SampleRecord(int available) {
  UpsInformationRecord record = {};
  std::strcpy(record.statusText, "TRUE");
  std::strcpy(record.model, "Smart-UPS 1500");
  std::strcpy(record.firmwareRevision, "UPS 09.3 / ID=18");
  std::strcpy(record.serialNumber, "AS1234567890");
  std::strcpy(record.manufactureDate, "2019-03-14");
  std::strcpy(record.upsId, "UPS_IDEN");
  std::strcpy(record.batteryReplacementDate, "2024-11-02");
  record.available = available;
  return record;
}

// The order must be that of the rows in the reference drawing. The status text is left out.
std::vector<std::string> ValuesOf(const UpsInformationRecord& record) {
  return {record.model, record.firmwareRevision,      record.serialNumber, record.manufactureDate,
          record.upsId, record.batteryReplacementDate};
}

struct PaintCase {
  const char* name;
  UpsInformationRecord record;
  bool rows;
};

// Keeps GoogleTest from dumping the record's bytes as the parameter value.
void PrintTo(const PaintCase& c, std::ostream* out) {
  *out << c.name;
}

class InformationWindowPaint : public ::testing::TestWithParam<PaintCase> {};

TEST_P(InformationWindowPaint, MatchesReferenceDrawing) {
  const PaintCase& c = GetParam();
  ASSERT_EQ(ShowAndCapture(c.record), 0);
  ASSERT_TRUE(observed.found);
  const int width = observed.client.right;
  const int height = observed.client.bottom;
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  // Drawn at the size of the captured client area, because that depends on the frame and caption
  // of the system the test runs on.
  const auto expected =
      DrawReference(width, height, c.rows ? SixRows(ValuesOf(c.record)) : NotAvailableLine());
  EXPECT_EQ(CountDifferences(observed.picture, expected), 0u);
  // The reference must tell one picture from another, or the comparison proves nothing.
  const auto other =
      DrawReference(width, height, c.rows ? NotAvailableLine() : SixRows(ValuesOf(c.record)));
  EXPECT_NE(CountDifferences(observed.picture, other), 0u);
}

// Available, but with six empty texts: the six-row picture is still expected, not the
// not-available line.
UpsInformationRecord EmptyValues() {
  UpsInformationRecord record = {};
  std::strcpy(record.statusText, "TRUE");
  record.available = 1;
  return record;
}

// AvailableTwo pins down that rows appear for exactly 1, not for any nonzero value.
INSTANTIATE_TEST_SUITE_P(Records, InformationWindowPaint,
                         ::testing::Values(PaintCase{"SixValues", SampleRecord(1), true},
                                           PaintCase{"EmptyValues", EmptyValues(), true},
                                           PaintCase{"NotAvailable", SampleRecord(0), false},
                                           PaintCase{"AvailableTwo", SampleRecord(2), false}),
                         [](const ::testing::TestParamInfo<PaintCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(InformationWindow, ClassAndWindowAsSpecified) {
  ASSERT_EQ(ShowAndCapture(SampleRecord(1)), 0);
  ASSERT_TRUE(observed.found);
  // Compared with literals, not with the constants from the header, so changing a constant makes
  // the test fail.
  EXPECT_EQ(observed.className, "GuiTest");
  EXPECT_EQ(observed.title, "UPS Information");
  // The outer rectangle includes frame and caption; the client area is smaller than 500 by 180.
  EXPECT_EQ(observed.outer.right - observed.outer.left, 500);
  EXPECT_EQ(observed.outer.bottom - observed.outer.top, 180);
  EXPECT_EQ(observed.classStyle, static_cast<UINT_PTR>(CS_HREDRAW | CS_VREDRAW));
  // Comparing handles works here because stock brushes and the predefined system cursors are
  // shared objects, with the same handle on each request.
  EXPECT_EQ(observed.background, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(observed.cursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(observed.icon, nullptr);
}

TEST(InformationWindow, SizeIsSwallowedAndOtherMessagesGoToTheDefault) {
  // A plain STATIC window supplies a real handle, so the procedure can be called directly without
  // a message loop. It is not shown, as WS_VISIBLE is not among its styles.
  HWND window = CreateWindowExA(0, "STATIC", "UPS Information", WS_OVERLAPPEDWINDOW, 0, 0, 500, 180,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(InformationWindowProc(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 100)), 0);
  // The default procedure answers this one; the window procedure must pass it on.
  EXPECT_EQ(InformationWindowProc(window, WM_GETTEXTLENGTH, 0, 0), 15);
  DestroyWindow(window);
}

}  // namespace
