/*
 * Builds request lines and judges the answers, without any input or output of its own.
 * ParseVarReply rejects control characters first, then takes an ERR line, then demands the UPS and
 * variable that were asked for, and last decodes the quoted value. The text of the reply is the
 * value, the error word or the reason for a Malformed result, depending on its kind.
 */
#include "NutProtocol.h"

#include <utility>

namespace {

NutReply Malformed(std::string why) {
  return {NutReplyKind::Malformed, std::move(why)};
}

bool HasControlCharacter(std::string_view line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of a shorter text, which then simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool IsErrorWord(std::string_view word) {
  if (word.empty()) {
    return false;
  }
  for (const char c : word) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) {
      return false;
    }
  }
  return true;
}

NutReply ParseError(std::string_view rest) {
  // Without a space, find gives npos and the whole rest is the word; text after a space is
  // ignored.
  const std::string_view word = rest.substr(0, rest.find(' '));
  if (!IsErrorWord(word)) {
    return Malformed("bad ERR word");
  }
  return {NutReplyKind::Error, std::string(word)};
}

// quoted holds everything from the opening quote to the end of the line.
NutReply ParseQuotedValue(std::string_view quoted) {
  if (quoted.empty() || quoted.front() != '"') {
    return Malformed("value not quoted");
  }
  std::string value;
  for (std::size_t i = 1; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '"') {
      // Escaped quotes are consumed below, so a quote seen here closes the value and has to be the
      // last character.
      if (i + 1 != quoted.size()) {
        return Malformed("text after the closing quote");
      }
      return {NutReplyKind::Value, std::move(value)};
    }
    if (c == '\\') {
      // The end is tested first, so that quoted[i + 1] stays in range for a line ending in a
      // backslash.
      if (i + 1 == quoted.size() || (quoted[i + 1] != '"' && quoted[i + 1] != '\\')) {
        return Malformed("bad escape in value");
      }
      ++i;
      value += quoted[i];
      continue;
    }
    value += c;
  }
  return Malformed("value without closing quote");
}

}  // namespace

std::string GetVarRequest(std::string_view ups, std::string_view var) {
  std::string request = "GET VAR ";
  request += ups;
  request += ' ';
  request += var;
  request += '\n';
  return request;
}

NutReply ParseVarReply(std::string_view line, std::string_view ups, std::string_view var) {
  if (HasControlCharacter(line)) {
    return Malformed("control character in line");
  }
  if (StartsWith(line, "ERR ")) {
    return ParseError(line.substr(4));
  }
  std::string expected = "VAR ";
  expected += ups;
  expected += ' ';
  expected += var;
  // The closing space makes the name match whole: an answer for "battery.charge.low" is not taken
  // for "battery.charge".
  expected += ' ';
  if (!StartsWith(line, expected)) {
    return Malformed(StartsWith(line, "VAR ") ? "answer for another UPS or variable"
                                              : "neither VAR nor ERR");
  }
  return ParseQuotedValue(line.substr(expected.size()));
}
