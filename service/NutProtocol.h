// The few lines of the NUT network protocol the service speaks: GET VAR requests
// and their one-line answers, parsed strictly because the server is not trusted.
#pragma once

#include <string>
#include <string_view>

enum class NutReplyKind {
  Value,      // VAR <ups> <var> "<value>"; text is the unescaped value
  Error,      // ERR <WORD> [...]; text is the word
  Malformed,  // anything else; text says what is wrong
};

struct NutReply {
  NutReplyKind kind = NutReplyKind::Malformed;
  std::string text;
};

// "GET VAR <ups> <var>\n".
std::string GetVarRequest(std::string_view ups, std::string_view var);

inline constexpr char kLogoutRequest[] = "LOGOUT\n";

// Parses one answer line (without its line end) to GET VAR <ups> <var>. A VAR line
// must echo exactly that UPS and variable, with single blanks, and a value in
// double quotes in which only \" and \\ are escapes. Control characters anywhere
// make the line malformed, so a value never holds a NUL.
NutReply ParseVarReply(std::string_view line, std::string_view ups, std::string_view var);
