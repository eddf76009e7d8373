/*
 * Produces comparable pictures of a client area, either drawn with GDI or copied from a window.
 * SixRows and NotAvailableLine supply the texts and positions that DrawReference paints, while the
 * two capture functions copy existing pixels with BitBlt. Both ways go through a Canvas and its
 * Take method, so the pixels have one layout and CountDifferences can compare them by index.
 */
#include "PaintReference.h"

namespace {

// A 32-bit top-down DIB section selected into its own memory DC.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the first row in memory the top row. With a positive one the picture
    // would be stored bottom-up.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    // A bitmap cannot be deleted while it is selected into a DC, so the old one is put back first.
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }

  Picture Take() const {
    // GDI may batch drawing calls, and reading the bits directly before a flush could miss the
    // last of them.
    GdiFlush();
    Picture picture;
    picture.width = width_;
    picture.height = height_;
    // The bits stay null if the DIB section could not be created, for example for a zero-sized
    // area. The picture then has its dimensions but no pixels.
    if (bits_ == nullptr) {
      return picture;
    }
    const auto* first = static_cast<const uint32_t*>(bits_);
    // Rows of 32-bit pixels need no padding, so the whole image is one run of width * height
    // values.
    picture.pixels.assign(first, first + static_cast<size_t>(width_) * height_);
    for (uint32_t& pixel : picture.pixels) {
      // The top byte carries no colour and may differ between drawing and capturing: 0xFF102030
      // and 0x00102030 must compare equal.
      pixel &= 0x00FFFFFF;
    }
    return picture;
  }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
};

// SixRows pairs these with its values by index, so their order has to match that of
// SimulatedRowValues.
const char* const Labels[] = {"UPS Model:",
                              "Firmware Revision:",
                              "UPS Serial Number:",
                              "UPS Manufacture Date:",
                              "UPS ID:",
                              "Last Battery Replacement Date:"};

}  // namespace

Picture DrawReference(int width, int height, const std::vector<TextAt>& texts) {
  Canvas canvas(width, height);
  RECT all = {0, 0, width, height};
  // The canvas would otherwise keep its initial black around the texts.
  FillRect(canvas.dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  for (const TextAt& t : texts) {
    TextOutA(canvas.dc(), t.x, t.y, t.text.c_str(), static_cast<int>(t.text.size()));
  }
  return canvas.Take();
}

std::vector<TextAt> SixRows(const std::vector<std::string>& values) {
  std::vector<TextAt> texts;
  for (int row = 0; row < 6; ++row) {
    // Rows are 20 pixels apart, from y = 20 for row 0 to y = 120 for row 5.
    texts.push_back({20, 20 + 20 * row, Labels[row]});
    const size_t index = static_cast<size_t>(row);
    // A missing value becomes an empty text, so a short list still gives six rows.
    texts.push_back({300, 20 + 20 * row, index < values.size() ? values[index] : std::string()});
  }
  return texts;
}

std::vector<TextAt> NotAvailableLine() {
  return {{40, 60, "UPS Information not available!"}};
}

Picture CaptureClientArea(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  // A client rectangle starts at 0, 0, so right and bottom are its width and height.
  Canvas canvas(client.right, client.bottom);
  HDC windowDc = GetDC(window);
  BitBlt(canvas.dc(), 0, 0, client.right, client.bottom, windowDc, 0, 0, SRCCOPY);
  ReleaseDC(window, windowDc);
  return canvas.Take();
}

Picture CaptureClientAreaFromScreen(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  // The screen DC uses screen coordinates, so the client origin is converted first. Whatever
  // covers the window at that moment is captured too.
  ClientToScreen(window, &origin);
  Canvas canvas(client.right, client.bottom);
  HDC screen = GetDC(nullptr);
  BitBlt(canvas.dc(), 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  return canvas.Take();
}

size_t CountDifferences(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
    // Pictures of different size count as wholly different: 10 x 10 against 10 x 20 gives 200.
    return a.pixels.size() > b.pixels.size() ? a.pixels.size() : b.pixels.size();
  }
  size_t differences = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    differences += a.pixels[i] != b.pixels[i];
  }
  return differences;
}
