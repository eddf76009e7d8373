/*
 * Cuts command text into tokens for CmdLine and strips their grouping quotation marks.
 */
#include "Tokenizer.h"

namespace {
constexpr char kQuote = '"';

bool EndsOptionToken(char c) {
  return c == '/' || c == '-';
}
}  // namespace

bool IsWhiteSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

const char* ReadToken(const char* p, bool optionToken, char* out) {
  bool quoted = false;
  while (*p != '\0') {
    const char c = *p;
    if (!quoted && (IsWhiteSpace(c) || (optionToken && EndsOptionToken(c)))) {
      break;
    }
    if (c == kQuote) {
      // The input "a""b" gives a"b. A pair met outside quotes just opens and closes, adding
      // nothing.
      if (quoted && p[1] == kQuote) {
        *out++ = kQuote;
        p += 2;
        continue;
      }
      quoted = !quoted;
      ++p;
      continue;
    }
    *out++ = c;
    ++p;
  }
  *out = '\0';
  return p;
}
