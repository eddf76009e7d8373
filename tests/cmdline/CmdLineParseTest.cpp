/*
 * Checks how CmdLine splits a text into tokens and stores option values in its fields. Simple
 * cases compare the complete set of fields with those of an untouched CmdLine, so a field changed
 * by mistake shows up too. RecordingCmdLine overrides OnOption to note each key, value and token
 * position before passing the call on, which makes the order of tokens visible. The response file
 * tests write files into a temporary directory and name them with @ in the parsed text.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CmdLine.h"
#include "TempDir.h"

namespace {

using Fields = std::map<std::string, std::optional<std::string>>;

// Keeps a field that was never set (null) apart from one set to an empty value, as with "/N:".
std::optional<std::string> Text(const char* value) {
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The fields that parsing may change.
Fields ParsedFields(const CmdLine& cmd) {
  return {{"nameGiven", std::to_string(cmd.nameGiven)},
          {"nValue", Text(cmd.nValue)},
          {"lValue", Text(cmd.lValue)},
          {"rValue", Text(cmd.rValue)},
          {"sValue", Text(cmd.sValue)},
          {"uidValue", Text(cmd.uidValue)},
          {"initFlag", std::to_string(cmd.initFlag)},
          {"mnValue", Text(cmd.mnValue)},
          {"gnValue", Text(cmd.gnValue)},
          {"dataDir", Text(cmd.dataDir)},
          {"responseFileError", std::to_string(cmd.responseFileError)}};
}

// Fields as CmdLine(0) has them, with the given ones changed.
Fields Expect(const std::vector<std::pair<std::string, std::optional<std::string>>>& changed) {
  // The defaults are read from a real object, so a case has to list only what differs from them.
  const CmdLine untouched(0);
  Fields fields = ParsedFields(untouched);
  for (const auto& [name, value] : changed) {
    // Without this check a misspelt field name would quietly add a new entry to the map.
    EXPECT_TRUE(fields.count(name)) << name;
    fields[name] = value;
  }
  return fields;
}

struct ParseCase {
  std::string text;
  std::vector<std::pair<std::string, std::optional<std::string>>> changed;
};

TEST(CmdLineParse, SetsTheFieldsOfEachText) {
  // An option starts with / or -, in either case of letters, and takes a value only after a colon.
  // Outside quotes a further / or - ends the value and starts the next option, so
  // "/NDP:C:/data/dir/" stores just "C:". Quotes may open anywhere in a token and are dropped; a
  // doubled quote inside a quoted stretch gives one quote character, and an unclosed one runs to
  // the end of the text. Bytes such as 0xA0 and 0x85 don't separate tokens. INIT needs no value,
  // and a later "/N" without a colon leaves the earlier value alone.
  const std::vector<ParseCase> cases = {
      {"", {}},
      {"/N:", {{"nameGiven", "1"}, {"nValue", ""}}},
      {"/N", {}},
      {"N:abc", {}},
      {"/N:abc", {{"nameGiven", "1"}, {"nValue", "abc"}}},
      {"/n:abc", {{"nameGiven", "1"}, {"nValue", "abc"}}},
      {"-N:abc", {{"nameGiven", "1"}, {"nValue", "abc"}}},
      {"-uid:u /Mn:m -gN:g /r:r -s:s /l:l /nDp:d",
       {{"uidValue", "u"},
        {"mnValue", "m"},
        {"gnValue", "g"},
        {"rValue", "r"},
        {"sValue", "s"},
        {"lValue", "l"},
        {"dataDir", "d"}}},
      {"/N:a-b", {{"nameGiven", "1"}, {"nValue", "a"}}},
      {"/N:a/b", {{"nameGiven", "1"}, {"nValue", "a"}}},
      {R"(/N:"a-b")", {{"nameGiven", "1"}, {"nValue", "a-b"}}},
      {R"(/N:"a/b")", {{"nameGiven", "1"}, {"nValue", "a/b"}}},
      {"/N:a/L:b", {{"nameGiven", "1"}, {"nValue", "a"}, {"lValue", "b"}}},
      {"/N:a-L:b", {{"nameGiven", "1"}, {"nValue", "a"}, {"lValue", "b"}}},
      {R"(/NDP:"C:/data/dir/")", {{"dataDir", "C:/data/dir/"}}},
      {"/NDP:C:/data/dir/", {{"dataDir", "C:"}}},
      {R"(/NDP:C:\data\)", {{"dataDir", R"(C:\data\)"}}},
      {"/N:a:b:c", {{"nameGiven", "1"}, {"nValue", "a:b:c"}}},
      {R"(/N:"a b")", {{"nameGiven", "1"}, {"nValue", "a b"}}},
      {R"(/"N:a b")", {{"nameGiven", "1"}, {"nValue", "a b"}}},
      {R"(/N:a" b "c)", {{"nameGiven", "1"}, {"nValue", "a b c"}}},
      {R"(/"N":x)", {{"nameGiven", "1"}, {"nValue", "x"}}},
      {R"(/N:"a""b")", {{"nameGiven", "1"}, {"nValue", R"(a"b)"}}},
      {R"(/N:a""b)", {{"nameGiven", "1"}, {"nValue", "ab"}}},
      {R"(/N:"a b /L:c)", {{"nameGiven", "1"}, {"nValue", "a b /L:c"}}},
      {"/N:a\t/L:b\n/R:c\v/S:d\f/UID:e\r/MN:f /GN:g",
       {{"nameGiven", "1"},
        {"nValue", "a"},
        {"lValue", "b"},
        {"rValue", "c"},
        {"sValue", "d"},
        {"uidValue", "e"},
        {"mnValue", "f"},
        {"gnValue", "g"}}},
      {"/N:\xE4\xA0x\x85y", {{"nameGiven", "1"}, {"nValue", "\xE4\xA0x\x85y"}}},
      {"abc-def", {}},
      {"abc /N:x def", {{"nameGiven", "1"}, {"nValue", "x"}}},
      {"/X:1 /NN:2 /:3 / - /UIDX:4", {}},
      {"/INIT", {{"initFlag", "1"}}},
      {"/init:yes", {{"initFlag", "1"}}},
      {"-Init:", {{"initFlag", "1"}}},
      {"/N:a /N:b -n:c", {{"nameGiven", "1"}, {"nValue", "c"}}},
      {"/N:a /N", {{"nameGiven", "1"}, {"nValue", "a"}}},
  };
  for (const ParseCase& row : cases) {
    SCOPED_TRACE(row.text);
    CmdLine cmd(0);
    cmd.Parse(row.text.c_str());
    EXPECT_EQ(ParsedFields(cmd), Expect(row.changed));
  }
}

TEST(CmdLineParse, TakesATokenLongerThanSixteenBits) {
  // A 16-bit length would wrap 70,000 to 4,464. The option behind it shows that the parser also
  // finds the right end of the long token.
  const std::string value(70000, 'v');
  CmdLine cmd(0);
  cmd.Parse(("/N:" + value + " /L:next").c_str());
  ASSERT_NE(cmd.nValue, nullptr);
  EXPECT_EQ(cmd.nValue, value);
  ASSERT_NE(cmd.lValue, nullptr);
  EXPECT_STREQ(cmd.lValue, "next");
}

// Records every OnOption call with the offset of the current token in the text
// last given to Parse (or -1 when it points elsewhere, e.g. into a file).
class RecordingCmdLine : public CmdLine {
 public:
  struct Call {
    std::string key;
    std::optional<std::string> value;
    long tokenOffset;
    bool operator==(const Call& other) const {
      return key == other.key && value == other.value && tokenOffset == other.tokenOffset;
    }
  };

  RecordingCmdLine() : CmdLine(0) {}

  // Use this instead of Parse, because OnOption reads text_ to work out offsets. The text must
  // outlive the call, as only its address is kept.
  void ParseText(const std::string& text) {
    text_ = &text;
    Parse(text.c_str());
  }

  void OnOption(const char* key, const char* value) override {
    const char* begin = text_->c_str();
    // The end is exclusive. Tokens that come from a response file lie in another buffer and get
    // -1.
    const bool inText = currentToken >= begin && currentToken < begin + text_->size();
    calls.push_back({key, Text(value), inText ? static_cast<long>(currentToken - begin) : -1});
    // Lets a test set stopFlag from inside a callback by placing the word "stop" in the text.
    if (value != nullptr && std::string(value) == "stop") {
      stopFlag = 1;
    }
    // The base class does the storing; without this call nValue, initFlag and the other fields
    // would stay untouched.
    CmdLine::OnOption(key, value);
  }

  // Leaves the offsets out, for tests where they don't matter.
  std::vector<std::pair<std::string, std::optional<std::string>>> KeysAndValues() const {
    std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
    for (const Call& call : calls) {
      pairs.emplace_back(call.key, call.value);
    }
    return pairs;
  }

  std::vector<Call> calls;

 private:
  const std::string* text_ = nullptr;
};

using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

TEST(CmdLineParse, HandsEachTokenOnInOrderWithItsStart) {
  RecordingCmdLine cmd;
  // Offsets point at the / or - that starts an option, so "-b" cut from "/N:a-b" is at 10. In
  // "word" and "abc-def" there is no leading mark, so the key is empty and the inner - does not
  // split.
  const std::string text = R"( word /N:a-b  /"q:x y"z -INIT abc-def)";
  cmd.ParseText(text);
  const std::vector<RecordingCmdLine::Call> expected = {
      {"", "word", 1},
      {"N", "a", 6},
      {"b", std::nullopt, 10},
      {"q", "x yz", 14},
      {"INIT", std::nullopt, 24},
      {"", "abc-def", 30},
  };
  EXPECT_EQ(cmd.calls, expected);
  EXPECT_EQ(cmd.initFlag, 1);
  EXPECT_EQ(cmd.currentToken, nullptr);
}

TEST(CmdLineParse, StopFlagEndsParsingBeforeTheNextToken) {
  RecordingCmdLine cmd;
  cmd.ParseText("/N:a stop /L:b");
  // The token that sets the flag is still delivered; the one after it is not.
  EXPECT_EQ(cmd.KeysAndValues(), (Pairs{{"N", "a"}, {"", "stop"}}));
  EXPECT_EQ(cmd.lValue, nullptr);
}

class CmdLineResponseFile : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    return dir_.WriteFile(name, bytes);
  }
  std::string Missing() const { return dir_.Text() + "\\missing.rsp"; }

  TempDir dir_;
};

TEST_F(CmdLineResponseFile, TakesItsLinesInPlaceOfTheToken) {
  const std::string file = File("two.rsp", "/N:one\r\n/L:two\n");
  RecordingCmdLine cmd;
  cmd.ParseText("/R:before @" + file + " /N:after");
  // The @ token itself never reaches OnOption. Since the file's options come in at its position,
  // the later "/N:after" overrides "/N:one".
  EXPECT_EQ(cmd.KeysAndValues(),
            (Pairs{{"R", "before"}, {"N", "one"}, {"L", "two"}, {"N", "after"}}));
  EXPECT_STREQ(cmd.nValue, "after");
  EXPECT_STREQ(cmd.lValue, "two");
  EXPECT_EQ(cmd.responseFileError, 0);
}

TEST_F(CmdLineResponseFile, MissingFileIsNotedAndParsingGoesOn) {
  CmdLine cmd(0);
  cmd.Parse(("@" + Missing() + " /N:x").c_str());
  EXPECT_EQ(cmd.responseFileError, 1);
  EXPECT_STREQ(cmd.nValue, "x");
}

TEST_F(CmdLineResponseFile, NestedFilesStandInPlaceOfTheirTokens) {
  const std::string inner = File("inner.rsp", "/S:inner");
  const std::string outer = File("outer.rsp", "/N:first\t@" + inner + "\r\n/L:last");
  RecordingCmdLine cmd;
  cmd.ParseText("@" + outer + " /R:end");
  // After the inner file ends, parsing resumes in the outer file, so "L" comes before "R".
  EXPECT_EQ(cmd.KeysAndValues(),
            (Pairs{{"N", "first"}, {"S", "inner"}, {"L", "last"}, {"R", "end"}}));
  EXPECT_EQ(cmd.responseFileError, 0);
}

TEST_F(CmdLineResponseFile, SelfReferenceStopsAtTheDepthBound) {
  // The path is put together by hand because the file's content must name the file before it
  // exists; the same goes for first.rsp below.
  const std::string self = dir_.Text() + "\\self.rsp";
  File("self.rsp", "/N:self @" + self);
  const std::string first = dir_.Text() + "\\first.rsp";
  const std::string second = File("second.rsp", "/S:second @" + first);
  File("first.rsp", "/R:first @" + second);

  RecordingCmdLine direct;
  direct.ParseText("@" + self + " /L:end");
  EXPECT_EQ(direct.responseFileError, 1);
  // Each level delivers one "N" until the bound is reached; the refused @ only sets the error, and
  // the remaining text adds the one "L".
  EXPECT_EQ(direct.calls.size(), static_cast<std::size_t>(CmdLine::kMaxResponseFileDepth) + 1);
  EXPECT_EQ(direct.KeysAndValues().back(), (Pairs::value_type{"L", "end"}));

  // Two files naming each other show that nesting is bounded even when no file refers to itself
  // directly.
  CmdLine indirect(0);
  indirect.Parse(("@" + first + " /L:end").c_str());
  EXPECT_EQ(indirect.responseFileError, 1);
  EXPECT_STREQ(indirect.rValue, "first");
  EXPECT_STREQ(indirect.sValue, "second");
  EXPECT_STREQ(indirect.lValue, "end");
}

TEST_F(CmdLineResponseFile, NulByteEndsTheText) {
  // The length of 9 (4 + 1 + 4) carries the NUL and the text behind it into the file.
  const std::string file = File("zero-byte.rsp", std::string("/N:a\0/L:b", 9));
  CmdLine cmd(0);
  cmd.Parse(("@" + file).c_str());
  EXPECT_STREQ(cmd.nValue, "a");
  EXPECT_EQ(cmd.lValue, nullptr);
}

TEST_F(CmdLineResponseFile, LineBreaksAndTabsInsideQuotesBecomeBlanks) {
  const std::string file =
      File("quoted.rsp", "/N:\"a\r\nb\" /L:\"c\nd\" /R:\"e\tf\" /S:\"g\x0Bh\"");
  CmdLine cmd(0);
  cmd.Parse(("@" + file).c_str());
  // Each byte is replaced on its own, so CR LF gives two blanks. The vertical tab in "S" stays as
  // it is, although outside quotes it separates tokens.
  EXPECT_STREQ(cmd.nValue, "a  b");
  EXPECT_STREQ(cmd.lValue, "c d");
  EXPECT_STREQ(cmd.rValue, "e f");
  EXPECT_STREQ(cmd.sValue, "g\x0Bh");
}

TEST_F(CmdLineResponseFile, QuotedNameWithBlankAndEmptyFile) {
  const std::string named = File("with blank.rsp", "/N:blank");
  const std::string empty = File("empty.rsp", "");
  CmdLine cmd(0);
  cmd.Parse(("@\"" + named + "\" @" + empty).c_str());
  EXPECT_STREQ(cmd.nValue, "blank");
  // An empty file adds no tokens and does not count as an error.
  EXPECT_EQ(cmd.responseFileError, 0);
}

}  // namespace
