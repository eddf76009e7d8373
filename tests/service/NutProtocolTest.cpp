/*
 * Checks the parser for a server's answer to a variable query against a table of single lines.
 * Each line must come out as a value with its escapes resolved, as an error word, or as malformed.
 */
#include <gtest/gtest.h>

#include <string>

#include "NutProtocol.h"

namespace {

struct ReplyCase {
  // A std::string rather than a plain pointer, because one line contains a zero byte.
  std::string line;
  NutReplyKind kind;
  std::string text;  // value or ERR word; unchecked for malformed lines
};

TEST(ServiceNutReply, ParsesStrictly) {
  using K = NutReplyKind;
  // Inside the quotes only an escaped quote and an escaped backslash are accepted; a backslash
  // before n makes the line malformed. In the row with three backslashes and a quote, the first
  // pair gives a backslash and the second a quote. The length 23 is given by hand because a plain
  // literal would end at the zero byte, after 20 characters.
  const ReplyCase cases[] = {
      {R"(VAR sim ups.model "Smart 1500")", K::Value, "Smart 1500"},
      {R"(VAR sim ups.model "")", K::Value, ""},
      {R"(VAR sim ups.model "say \"hi\"")", K::Value, R"(say "hi")"},
      {R"(VAR sim ups.model "C:\\ups\\")", K::Value, R"(C:\ups\)"},
      {R"(VAR sim ups.model "\\\"")", K::Value, R"(\")"},
      {"VAR sim ups.model \"caf\xE9\"", K::Value, "caf\xE9"},
      {R"(VAR sim ups.model "  blanks kept  ")", K::Value, "  blanks kept  "},
      {"ERR VAR-NOT-SUPPORTED", K::Error, "VAR-NOT-SUPPORTED"},
      {"ERR DATA-STALE", K::Error, "DATA-STALE"},
      {"ERR ACCESS-DENIED extra text", K::Error, "ACCESS-DENIED"},
      {"ERR", K::Malformed, ""},
      {"ERR ", K::Malformed, ""},
      {"ERR lower-case", K::Malformed, ""},
      {"ERR  DOUBLE-BLANK", K::Malformed, ""},
      {R"(VAR sim ups.model unquoted)", K::Malformed, ""},
      {R"(VAR sim ups.model "open)", K::Malformed, ""},
      {R"(VAR sim ups.model "a" b)", K::Malformed, ""},
      {R"(VAR sim ups.model "a"")", K::Malformed, ""},
      {R"(VAR sim ups.model "a"b")", K::Malformed, ""},
      {R"(VAR sim ups.model "a\n")", K::Malformed, ""},
      {R"(VAR sim ups.model "a\")", K::Malformed, ""},
      {R"(VAR sim ups.serial "for another variable")", K::Malformed, ""},
      {R"(VAR other ups.model "for another UPS")", K::Malformed, ""},
      {R"(VAR sim ups.model.x "longer name")", K::Malformed, ""},
      {R"(VAR sim  ups.model "two blanks")", K::Malformed, ""},
      {R"(VAR sim ups.model  "two blanks")", K::Malformed, ""},
      {R"(var sim ups.model "lower case")", K::Malformed, ""},
      {R"(VAR sim ups.model)", K::Malformed, ""},
      {std::string("VAR sim ups.model \"a\0b\"", 23), K::Malformed, ""},
      {"VAR sim ups.model \"tab\there\"", K::Malformed, ""},
      {"VAR sim ups.model \"x\"\r", K::Malformed, ""},
      {"OK Goodbye", K::Malformed, ""},
      {"", K::Malformed, ""},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.line);
    // The expected UPS and variable are passed in, so a well-formed line about another one also
    // counts as malformed.
    const NutReply reply = ParseVarReply(c.line, "sim", "ups.model");
    EXPECT_EQ(reply.kind, c.kind);
    if (c.kind != K::Malformed) {
      EXPECT_EQ(reply.text, c.text);
    }
  }
}

}  // namespace
