// The service's options through its CmdLine subclass: good command lines give the
// settings, bad ones an error text that names the culprit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServiceCmdLine.h"

namespace {

using ::testing::HasSubstr;

// One command line with the settings it must give. nutHost and nutPort count only when nutUps is
// set.
struct GoodCase {
  const char* name;
  const char* text;
  const char* nodeName;
  const char* iniPath;
  const char* nutUps;  // null: simulated UPS
  const char* nutHost;
  uint16_t nutPort;
  uint32_t cacheSeconds;
};

// Googletest appends this to the test's name, so each name must be unique within its table and
// made of letters, digits or underscores. It serves both case types because both have a name
// member.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoodCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const GoodCase& c, std::ostream* out) {
  *out << c.name;
}

class ServiceAppCmdLineGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ServiceAppCmdLineGood, GivesTheSettings) {
  const GoodCase& c = GetParam();
  ServiceCmdLine cmd(0);
  cmd.Parse(c.text);
  SCOPED_TRACE(c.text);
  EXPECT_THAT(cmd.Errors(), ::testing::IsEmpty());
  EXPECT_FALSE(cmd.HelpRequested());
  const ServiceSettings& s = cmd.Settings();
  EXPECT_EQ(s.nodeName, c.nodeName);
  EXPECT_EQ(s.iniPath, c.iniPath);
  // The pointer doubles as the flag: null expects the simulated UPS, and the NUT address is then
  // not looked at.
  EXPECT_EQ(s.useNut, c.nutUps != nullptr);
  if (c.nutUps != nullptr) {
    EXPECT_EQ(s.nutAddress.upsName, c.nutUps);
    EXPECT_EQ(s.nutAddress.host, c.nutHost);
    EXPECT_EQ(s.nutAddress.port, c.nutPort);
  }
  EXPECT_EQ(s.cacheSeconds, c.cacheSeconds);
}

// The Empty row shows the defaults that the other rows build on: node name UPSInfo, no INI file,
// simulated UPS, 5 seconds of cache. A slash starts a new option even without a blank, so
// /NAME:a/CACHE:7 gives the name "a" and 7 seconds. Quotes keep a slash or dash inside the value,
// and the brackets around ::1 separate an IPv6 host from its port.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceAppCmdLineGood,
    ::testing::Values(
        GoodCase{"Empty", "", "UPSInfo", "", nullptr, nullptr, 0, 5},
        GoodCase{"Name", "  /NAME:Other", "Other", "", nullptr, nullptr, 0, 5},
        GoodCase{"LowerKeysAndDash", "-name:lower /cache:0", "lower", "", nullptr, nullptr, 0, 0},
        GoodCase{"LastNameWins", "/NAME:first /NAME:last", "last", "", nullptr, nullptr, 0, 5},
        GoodCase{"QuotedBlank", "/NAME:\"two words\"", "two words", "", nullptr, nullptr, 0, 5},
        GoodCase{"Adjacent", "/NAME:a/CACHE:7", "a", "", nullptr, nullptr, 0, 7},
        GoodCase{"CacheMax", "/CACHE:3600", "UPSInfo", "", nullptr, nullptr, 0, 3600},
        GoodCase{"IniPath", "/INI:C:\\sim\\ups.ini", "UPSInfo", "C:\\sim\\ups.ini", nullptr,
                 nullptr, 0, 5},
        GoodCase{"IniQuotedDash", "/INI:\"C:/with-dash/ups.ini\"", "UPSInfo",
                 "C:/with-dash/ups.ini", nullptr, nullptr, 0, 5},
        GoodCase{"NutDefaultPort", "/NUT:ups@host", "UPSInfo", "", "ups", "host", 3493, 5},
        GoodCase{"NutPort", "/NUT:ups@10.0.0.7:4000", "UPSInfo", "", "ups", "10.0.0.7", 4000, 5},
        GoodCase{"NutQuotedDash", "/NUT:\"ups@nut-server:3493\"", "UPSInfo", "", "ups",
                 "nut-server", 3493, 5},
        GoodCase{"NutIpv6", "/nut:ups@[::1]:3494", "UPSInfo", "", "ups", "::1", 3494, 5},
        // CmdLine's own keys are not errors here.
        GoodCase{"CmdLineKeys", "/N:abc /L:def /INIT /NDP:C:\\data\\", "UPSInfo", "", nullptr,
                 nullptr, 0, 5}),
    CaseName<GoodCase>);

// The CmdLineKeys row only shows that these keys raise no error; this shows that the base class
// still receives them and stores their values.
TEST(ServiceAppCmdLine, KeepsCmdLineOwnKeys) {
  ServiceCmdLine cmd(0);
  cmd.Parse("/N:abc /INIT");
  EXPECT_EQ(cmd.nameGiven, 1);
  EXPECT_STREQ(cmd.nValue, "abc");
  EXPECT_EQ(cmd.initFlag, 1);
}

// Help is recognised as the first option, after a good one, with a dash, and next to an unknown
// option that is an error by itself.
TEST(ServiceAppCmdLine, QuestionMarkAsksForHelpAnywhere) {
  for (const char* text : {"/?", "/NAME:x -?", "/FOO /?"}) {
    ServiceCmdLine cmd(0);
    cmd.Parse(text);
    EXPECT_TRUE(cmd.HelpRequested()) << text;
  }
}

// One faulty command line. The number of errors must match exactly, so a follow-up error that is
// not listed fails the case.
struct BadCase {
  const char* name;
  const char* text;
  std::vector<const char*> errors;  // a part of each error text, in order
};

void PrintTo(const BadCase& c, std::ostream* out) {
  *out << c.name;
}

class ServiceAppCmdLineBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(ServiceAppCmdLineBad, SaysWhatIsWrong) {
  const BadCase& c = GetParam();
  ServiceCmdLine cmd(0);
  cmd.Parse(c.text);
  SCOPED_TRACE(c.text);
  const std::vector<std::string> errors = cmd.Errors();
  // Fatal on a mismatch, because the loop below indexes both lists with the same counter.
  ASSERT_EQ(errors.size(), c.errors.size()) << ::testing::PrintToString(errors);
  for (size_t i = 0; i < errors.size(); ++i) {
    // The table holds only the telling part of each text, so the rest of the wording can change
    // without touching it.
    EXPECT_THAT(errors[i], HasSubstr(c.errors[i]));
  }
}

// Errors come in the order of the command line, as WordAndKey shows. An unquoted dash also splits
// /NUT:ups@nut-server: "ups@nut" is a valid address by itself, so the one error is about -server.
// Out-of-range numbers must be refused before they are narrowed: 99999999999 does not fit into 32
// bits, and port 65536 would become 0 in a uint16_t.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceAppCmdLineBad,
    ::testing::Values(
        BadCase{"UnknownKey", "/FOO", {"unknown option /FOO"}},
        BadCase{"UnknownDashKey", "-Port:7", {"unknown option -Port:7"}},
        BadCase{"PlainWord", "word", {"unexpected word \"word\""}},
        BadCase{"WordAndKey",
                "/NAME:x stray /BAR:1",
                {"unexpected word \"stray\"", "unknown option /BAR:1"}},
        BadCase{"NameWithoutValue", "/NAME", {"option /NAME needs a value: /NAME:..."}},
        BadCase{"NameEmpty", "/NAME:", {"option /NAME: has an empty node name"}},
        BadCase{"IniEmpty", "/INI:", {"option /INI: has an empty file name"}},
        BadCase{"CacheWithoutValue", "/CACHE", {"option /CACHE needs a value"}},
        BadCase{"CacheTooLong",
                "/CACHE:3601",
                {"/CACHE:3601 is not a whole number of seconds from 0 to 3600"}},
        BadCase{"CacheFraction", "/CACHE:1.5", {"/CACHE:1.5 is not a whole number"}},
        BadCase{
            "CacheOverflow", "/CACHE:99999999999", {"/CACHE:99999999999 is not a whole number"}},
        // Unquoted, '-' ends the option: the value is empty and "-1" a further option.
        BadCase{
            "CacheNegative", "/CACHE:-1", {"/CACHE: is not a whole number", "unknown option -1"}},
        BadCase{"NutNoAt", "/NUT:host", {"/NUT:host is not a NUT address"}},
        BadCase{"NutPortZero", "/NUT:ups@host:0", {"/NUT:ups@host:0 is not a NUT address"}},
        BadCase{
            "NutPortTooBig", "/NUT:ups@host:65536", {"/NUT:ups@host:65536 is not a NUT address"}},
        BadCase{"NutUnquotedDash", "/NUT:ups@nut-server", {"unknown option -server"}},
        BadCase{"IniAndNut", "/INI:a.ini /NUT:ups@host", {"/INI and /NUT exclude each other"}},
        BadCase{
            "MissingResponseFile", "@Z:\\no\\such\\file.rsp", {"response file cannot be opened"}}),
    CaseName<BadCase>);

}  // namespace
