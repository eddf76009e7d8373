// The service's options through its CmdLine subclass: good command lines give the
// settings, bad ones an error text that names the culprit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServiceCmdLine.h"

namespace {

using ::testing::HasSubstr;

struct GoodCase {
  const char* text;
  const char* nodeName;
  const char* iniPath;
  const char* nutUps;  // null: simulated UPS
  const char* nutHost;
  uint16_t nutPort;
  uint32_t cacheSeconds;
};

class ServiceCmdLineGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ServiceCmdLineGood, GivesTheSettings) {
  const GoodCase& c = GetParam();
  ServiceCmdLine cmd(0);
  cmd.Parse(c.text);
  EXPECT_THAT(cmd.Errors(), ::testing::IsEmpty());
  EXPECT_FALSE(cmd.HelpRequested());
  const ServiceSettings& s = cmd.Settings();
  EXPECT_EQ(s.nodeName, c.nodeName);
  EXPECT_EQ(s.iniPath, c.iniPath);
  EXPECT_EQ(s.useNut, c.nutUps != nullptr);
  if (c.nutUps != nullptr) {
    EXPECT_EQ(s.nutAddress.upsName, c.nutUps);
    EXPECT_EQ(s.nutAddress.host, c.nutHost);
    EXPECT_EQ(s.nutAddress.port, c.nutPort);
  }
  EXPECT_EQ(s.cacheSeconds, c.cacheSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServiceCmdLineGood,
    ::testing::Values(
        GoodCase{"", "UPSInfo", "", nullptr, nullptr, 0, 5},
        GoodCase{"  /NAME:Other", "Other", "", nullptr, nullptr, 0, 5},
        GoodCase{"-name:lower /cache:0", "lower", "", nullptr, nullptr, 0, 0},
        GoodCase{"/NAME:first /NAME:last", "last", "", nullptr, nullptr, 0, 5},
        GoodCase{"/NAME:\"two words\"", "two words", "", nullptr, nullptr, 0, 5},
        GoodCase{"/NAME:a/CACHE:7", "a", "", nullptr, nullptr, 0, 7},
        GoodCase{"/CACHE:3600", "UPSInfo", "", nullptr, nullptr, 0, 3600},
        GoodCase{"/INI:C:\\sim\\ups.ini", "UPSInfo", "C:\\sim\\ups.ini", nullptr, nullptr, 0, 5},
        GoodCase{"/INI:\"C:/with-dash/ups.ini\"", "UPSInfo", "C:/with-dash/ups.ini", nullptr,
                 nullptr, 0, 5},
        GoodCase{"/NUT:ups@host", "UPSInfo", "", "ups", "host", 3493, 5},
        GoodCase{"/NUT:ups@10.0.0.7:4000", "UPSInfo", "", "ups", "10.0.0.7", 4000, 5},
        GoodCase{"/NUT:\"ups@nut-server:3493\"", "UPSInfo", "", "ups", "nut-server", 3493, 5},
        GoodCase{"/nut:ups@[::1]:3494", "UPSInfo", "", "ups", "::1", 3494, 5},
        // CmdLine's own keys are not errors here.
        GoodCase{"/N:abc /L:def /INIT /NDP:C:\\data\\", "UPSInfo", "", nullptr, nullptr, 0, 5}));

TEST(ServiceCmdLine, KeepsCmdLineOwnKeys) {
  ServiceCmdLine cmd(0);
  cmd.Parse("/N:abc /INIT");
  EXPECT_EQ(cmd.nameGiven, 1);
  EXPECT_STREQ(cmd.nValue, "abc");
  EXPECT_EQ(cmd.initFlag, 1);
}

TEST(ServiceCmdLine, QuestionMarkAsksForHelpAnywhere) {
  for (const char* text : {"/?", "/NAME:x -?", "/FOO /?"}) {
    ServiceCmdLine cmd(0);
    cmd.Parse(text);
    EXPECT_TRUE(cmd.HelpRequested()) << text;
  }
}

struct BadCase {
  const char* text;
  std::vector<const char*> errors;  // a part of each error text, in order
};

class ServiceCmdLineBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(ServiceCmdLineBad, SaysWhatIsWrong) {
  const BadCase& c = GetParam();
  ServiceCmdLine cmd(0);
  cmd.Parse(c.text);
  const std::vector<std::string> errors = cmd.Errors();
  ASSERT_EQ(errors.size(), c.errors.size()) << ::testing::PrintToString(errors);
  for (size_t i = 0; i < errors.size(); ++i) {
    EXPECT_THAT(errors[i], HasSubstr(c.errors[i]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServiceCmdLineBad,
    ::testing::Values(
        BadCase{"/FOO", {"unknown option /FOO"}}, BadCase{"-Port:7", {"unknown option -Port:7"}},
        BadCase{"word", {"unexpected word \"word\""}},
        BadCase{"/NAME:x stray /BAR:1", {"unexpected word \"stray\"", "unknown option /BAR:1"}},
        BadCase{"/NAME", {"option /NAME needs a value: /NAME:..."}},
        BadCase{"/NAME:", {"option /NAME: has an empty node name"}},
        BadCase{"/INI:", {"option /INI: has an empty file name"}},
        BadCase{"/CACHE", {"option /CACHE needs a value"}},
        BadCase{"/CACHE:3601", {"/CACHE:3601 is not a whole number of seconds from 0 to 3600"}},
        BadCase{"/CACHE:1.5", {"/CACHE:1.5 is not a whole number"}},
        BadCase{"/CACHE:99999999999", {"/CACHE:99999999999 is not a whole number"}},
        // Unquoted, '-' ends the option: the value is empty and "-1" a further option.
        BadCase{"/CACHE:-1", {"/CACHE: is not a whole number", "unknown option -1"}},
        BadCase{"/NUT:host", {"/NUT:host is not a NUT address"}},
        BadCase{"/NUT:ups@host:0", {"/NUT:ups@host:0 is not a NUT address"}},
        BadCase{"/NUT:ups@host:65536", {"/NUT:ups@host:65536 is not a NUT address"}},
        BadCase{"/NUT:ups@nut-server", {"unknown option -server"}},
        BadCase{"/INI:a.ini /NUT:ups@host", {"/INI and /NUT exclude each other"}},
        BadCase{"@Z:\\no\\such\\file.rsp", {"response file cannot be opened"}}));

}  // namespace
