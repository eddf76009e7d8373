#include "AtomHandOver.h"

#include <windows.h>

#include <cstring>

namespace {
constexpr char kMarker[] = "/XCL:";
constexpr int kAtomTextBufferSize = 1024;
// Atom numbers are 16 bits; a larger number must not wrap around onto another atom.
constexpr long kLargestAtom = 0xFFFF;
}  // namespace

HeapText HandedOverText(const char* commandText) {
  const char* marker = std::strstr(commandText, kMarker);
  if (marker == nullptr) {
    return nullptr;
  }
  const long number = std::atol(marker + sizeof kMarker - 1);
  if (number <= 0 || number > kLargestAtom) {
    return nullptr;
  }
  HeapText text(static_cast<char*>(std::malloc(kAtomTextBufferSize)));
  if (text == nullptr) {
    return text;
  }
  if (GlobalGetAtomNameA(static_cast<ATOM>(number), text.get(), kAtomTextBufferSize) == 0) {
    return nullptr;
  }
  return text;
}
