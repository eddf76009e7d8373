#include "ProcessTexts.h"

#include <direct.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>

namespace {
constexpr int kStartDirBufferSize = 256;
constexpr DWORD kModulePathBufferSize = 255;
// Far beyond any path the system can load a program from.
constexpr DWORD kModulePathLimit = 0x10000;
}  // namespace

HeapText CurrentDirectoryText() {
  HeapText buffer(static_cast<char*>(std::malloc(kStartDirBufferSize)));
  if (buffer == nullptr) {
    return buffer;
  }
  if (_getcwd(buffer.get(), kStartDirBufferSize) != nullptr) {
    return buffer;
  }
  if (errno != ERANGE) {
    return nullptr;
  }
  // Longer than the usual buffer: let the runtime allocate what it needs.
  return HeapText(_getcwd(nullptr, 0));
}

HeapText AnsiCommandText() {
  const wchar_t* wide = GetCommandLineW();
  const DWORD flags = WC_COMPOSITECHECK | WC_DEFAULTCHAR;
  const int length = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    return nullptr;
  }
  HeapText text(static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1)));
  if (text == nullptr) {
    return text;
  }
  if (WideCharToMultiByte(CP_ACP, flags, wide, -1, text.get(), length + 1, nullptr, nullptr) <= 0) {
    return nullptr;
  }
  return text;
}

HeapText ModulePathText() {
  const HMODULE module = GetModuleHandleA(nullptr);
  for (DWORD size = kModulePathBufferSize; size <= kModulePathLimit; size *= 2) {
    HeapText path(static_cast<char*>(std::malloc(size)));
    if (path == nullptr) {
      return path;
    }
    const DWORD length = GetModuleFileNameA(module, path.get(), size);
    if (length == 0) {
      return nullptr;
    }
    // A result that fills the buffer may be cut short (and unterminated on old systems).
    if (length < size) {
      return path;
    }
  }
  return nullptr;
}
