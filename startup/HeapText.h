#pragma once

#include <cstdlib>
#include <memory>

// An owned, NUL-terminated heap text (malloc/free, so it can be handed to and
// from C functions that allocate).
struct FreeText {
  void operator()(char* text) const { std::free(text); }
};
using HeapText = std::unique_ptr<char, FreeText>;

// Heap copy of text; null for null text or when memory runs out.
char* DuplicateText(const char* text);

// Heap copy of first followed by second; null when memory runs out.
char* JoinTexts(const char* first, const char* second);
