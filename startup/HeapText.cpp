/*
 * Builds malloc'ed copies that free or HeapText can release; DuplicateText joins with an empty
 * text, so JoinTexts alone allocates.
 */
#include "HeapText.h"

#include <cstring>

char* DuplicateText(const char* text) {
  if (text == nullptr) {
    return nullptr;
  }
  return JoinTexts(text, "");
}

char* JoinTexts(const char* first, const char* second) {
  const std::size_t firstLength = std::strlen(first);
  const std::size_t secondLength = std::strlen(second);
  char* joined = static_cast<char*>(std::malloc(firstLength + secondLength + 1));
  if (joined == nullptr) {
    return nullptr;
  }
  std::memcpy(joined, first, firstLength);
  // The extra byte is second's NUL, which ends the result.
  std::memcpy(joined + firstLength, second, secondLength + 1);
  return joined;
}
