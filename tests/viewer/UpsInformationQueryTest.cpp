/*
 * Tests two steps of the viewer's query without any running node: choosing the two node names from
 * the options, and copying a reply into the fixed-size record. Both are driven by tables of cases.
 * Replies are built in memory with exact byte sizes, so a case can leave out a terminator or whole
 * parameters, which a normal sender would not do.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CmdLine.h"
#include "Command.h"
#include "UpsInformationQuery.h"

namespace {

struct NamesCase {
  const char* options;
  const char* ownName;
  const char* destination;
};

class ExchangeNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ExchangeNamesTest, FollowTheOptions) {
  CmdLine commandLine(0);
  commandLine.Parse(GetParam().options);
  const ExchangeNames names = ChooseExchangeNames(commandLine);
  EXPECT_STREQ(names.ownName, GetParam().ownName);
  EXPECT_STREQ(names.destination, GetParam().destination);
}

// The own name from /L counts only together with /N. "/N:" with nothing after the colon still
// counts as given and yields an empty destination, while "/N" without a colon is treated as
// absent.
INSTANTIATE_TEST_SUITE_P(
    Options, ExchangeNamesTest,
    ::testing::Values(NamesCase{"", "ZIDARI", "UPSInfo"}, NamesCase{"/N:Svc /L:Me", "Me", "Svc"},
                      NamesCase{"/L:Me", "ZIDARI", "UPSInfo"}, NamesCase{"/N:Svc", "ZIDARI", "Svc"},
                      NamesCase{"/N: /L:Me", "Me", ""}, NamesCase{"/N", "ZIDARI", "UPSInfo"}));

// A reply whose parameters are the given byte strings, sizes exactly as given.
Command ReplyWith(const std::vector<std::string>& params) {
  Command reply(UpsInformationRequest);
  for (const std::string& p : params) {
    reply.AddReplyParam(p.data(), static_cast<uint32_t>(p.size()));
  }
  return reply;
}

// Keeps the NUL inside the string, so Text("FW") is 3 bytes long. A plain literal in a case stands
// for a parameter without terminator.
std::string Text(const char* s) {
  return std::string(s, std::strlen(s) + 1);
}

const std::vector<std::string> SixTexts = {Text("Model"), Text("FW"), Text("SN"),
                                           Text("2020"),  Text("Id"), Text("2024")};

// Takes rest by value, so the insertion leaves SixTexts untouched. With the default the result has
// seven parameters, the status in front.
std::vector<std::string> With(const std::string& first, std::vector<std::string> rest = SixTexts) {
  rest.insert(rest.begin(), first);
  return rest;
}

struct CopyCase {
  const char* name;
  std::vector<std::string> params;
  int available;
  const char* statusText;
  const char* model;
  const char* batteryReplacementDate;
};

// GoogleTest finds this by its name and prints the case name instead of the raw bytes of the
// structure.
void PrintTo(const CopyCase& c, std::ostream* out) {
  *out << c.name;
}

class CopyReplyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyReplyTest, FillsTheRecordWithinItsFields) {
  const CopyCase& c = GetParam();
  // Starts zeroed, so a field that CopyReply does not fill compares equal to "".
  UpsInformationRecord record = {};
  CopyReply(ReplyWith(c.params), record);
  EXPECT_EQ(record.available, c.available);
  EXPECT_STREQ(record.statusText, c.statusText);
  EXPECT_STREQ(record.model, c.model);
  EXPECT_STREQ(record.batteryReplacementDate, c.batteryReplacementDate);
  EXPECT_EQ(record.statusText[sizeof record.statusText - 1], '\0');
  EXPECT_EQ(record.model[sizeof record.model - 1], '\0');
}

const std::string Long(100, 'x');
const std::string LongCut(63, 'x');

// Only FALSE, in whatever case, gives 0; a trailing blank, an empty status or no parameters at all
// give 1. Texts too long for their field are cut: 16 status characters to 11, 100 model characters
// to 63.
INSTANTIATE_TEST_SUITE_P(
    Replies, CopyReplyTest,
    ::testing::Values(
        CopyCase{"True", With(Text("TRUE")), 1, "TRUE", "Model", "2024"},
        CopyCase{"FalseUpper", With(Text("FALSE")), 0, "FALSE", "", ""},
        CopyCase{"FalseLower", With(Text("false")), 0, "false", "", ""},
        CopyCase{"FalseMixed", With(Text("fAlSe")), 0, "fAlSe", "", ""},
        CopyCase{"FalseWithBlank", With(Text("FALSE ")), 1, "FALSE ", "Model", "2024"},
        CopyCase{"EmptyStatus", With(Text("")), 1, "", "Model", "2024"},
        CopyCase{"LongTextsCut", With(Text("ABCDEFGHIJKLMNOP"), {Text(Long.c_str())}), 1,
                 "ABCDEFGHIJK", LongCut.c_str(), ""},
        CopyCase{"NoNulWithinSize", With("TRUE", {"Mod"}), 1, "TRUE", "Mod", ""},
        CopyCase{"FalseWithoutNul", With("FALSE"), 0, "FALSE", "", ""},
        CopyCase{"NoParameters", {}, 1, "", "", ""},
        CopyCase{"FewerThanSeven", With(Text("TRUE"), {Text("Only")}), 1, "TRUE", "Only", ""}),
    [](const ::testing::TestParamInfo<CopyCase>& param) { return std::string(param.param.name); });

}  // namespace
