/*
 * Compares two texts after raising only a to z.
 */
#include "TextCompare.h"

namespace {

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool SameTextIgnoringCase(const char* text, const char* other) {
  for (; *text != '\0' && *other != '\0'; ++text, ++other) {
    if (UpperAscii(*text) != UpperAscii(*other)) {
      return false;
    }
  }
  // Both must end together: "UID" against "UI" fails here, D against NUL.
  return *text == *other;
}
