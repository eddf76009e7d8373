/*
 * Checks the data that a simulated UPS reports by default and how an INI file changes it. The
 * tests write a small file, hand its name to ApplyIni and look at the next Query or at identity().
 * ApplyIni returns 1 when the file was taken and 0 with an error text when it was refused, and a
 * refused file must change nothing, even if some of its lines were good.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "SimulatedUps.h"

namespace {

// An INI file in the working folder, named relatively, removed afterwards.
class IniFile {
 public:
  // Binary mode writes the line ends as given. The file is closed here, so its content is complete
  // before ApplyIni reads it.
  IniFile(const char* name, const std::string& text) : name_(name) {
    FILE* file = std::fopen(name, "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  ~IniFile() { std::remove(name_.c_str()); }
  // A copy would remove the file while the other object still stands for it.
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

TEST(ServiceSimulatedUps, HasPlausibleDataByDefault) {
  SimulatedUps ups;
  const QueryResult result = ups.Query();
  ASSERT_TRUE(result.Ok());
  for (const auto field : kIdentityFields) {
    EXPECT_FALSE((result.identity.*field).empty());
  }
}

// Found by a relative name (not in the Windows folder), keys in any case, an empty
// value replacing the text, other sections ignored, the rest left alone.
TEST(ServiceSimulatedUps, IniReplacesFieldByField) {
  // Model in [Other] would show up if sections were mixed, the quotes around SN 42 must be
  // stripped, and the empty UpsId must clear the default.
  const IniFile ini("simulated-override.ini",
                    "[Other]\nModel=not this\n"
                    "[UPS]\nmodel=Ini Model 700\nSERIALNUMBER=\"SN 42\"\nUpsId=\n");
  SimulatedUps ups;
  // A copy, not a reference, so that it keeps the values from before ApplyIni.
  const UpsIdentity before = ups.identity();
  std::string error;
  ASSERT_EQ(ups.ApplyIni(ini.name(), &error), 1) << error;
  // Binding to a member of the returned temporary keeps the whole result alive until the end of
  // the test.
  const UpsIdentity& after = ups.Query().identity;
  EXPECT_EQ(after.model, "Ini Model 700");
  EXPECT_EQ(after.serialNumber, "SN 42");
  EXPECT_EQ(after.upsId, "");
  EXPECT_EQ(after.firmwareRevision, before.firmwareRevision);
  EXPECT_EQ(after.manufactureDate, before.manufactureDate);
  EXPECT_EQ(after.batteryReplacementDate, before.batteryReplacementDate);
}

TEST(ServiceSimulatedUps, IniCanTakeTheDataAway) {
  const IniFile ini("simulated-unavailable.ini", "[UPS]\nAvailable=false\n");
  SimulatedUps ups;
  std::string error;
  ASSERT_EQ(ups.ApplyIni(ini.name(), &error), 1) << error;
  const QueryResult result = ups.Query();
  EXPECT_EQ(result.error, SourceError::NoData);
  EXPECT_EQ(ReplyTexts(result.identity)[0], "FALSE");
}

struct BadIniCase {
  const char* name;
  const char* text;  // null: the file does not exist
};

// In the two files that exist, the valid Model=fine comes before the bad line. Values applied
// while reading would leave "fine" behind, so the file has to be checked as a whole first.
TEST(ServiceSimulatedUps, RefusesBadIniAndKeepsItsData) {
  const BadIniCase cases[] = {
      {"simulated-missing.ini", nullptr},
      {"simulated-typo.ini", "[UPS]\nModel=fine\nModle=typo\n"},
      {"simulated-flag.ini", "[UPS]\nModel=fine\nAvailable=maybe\n"},
  };
  for (const BadIniCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<IniFile> ini;
    if (c.text != nullptr) {
      ini = std::make_unique<IniFile>(c.name, c.text);
    }
    // A fresh UPS for each case, so its model is the default one.
    SimulatedUps ups;
    const std::string model = ups.identity().model;
    std::string error;
    EXPECT_EQ(ups.ApplyIni(c.name, &error), 0);
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_EQ(ups.identity().model, model);
  }
}

// The name exists but is a folder, so a check for mere existence would not be enough.
TEST(ServiceSimulatedUps, RefusesAFolderAsIni) {
  CreateDirectoryA("simulated-folder.ini", nullptr);
  SimulatedUps ups;
  std::string error;
  EXPECT_EQ(ups.ApplyIni("simulated-folder.ini", &error), 0);
  RemoveDirectoryA("simulated-folder.ini");
}

}  // namespace
