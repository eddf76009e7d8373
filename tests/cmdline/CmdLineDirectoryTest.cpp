#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "CmdLine.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// Each test leaves the process in the directory it found.
class CmdLineDirectory : public ::testing::Test {
 protected:
  CmdLineDirectory() : saved_(fs::current_path()) {}
  ~CmdLineDirectory() override { fs::current_path(saved_); }

  static char* Copy(const std::string& text) { return _strdup(text.c_str()); }

  const fs::path saved_;
  TempDir dir_;
};

TEST_F(CmdLineDirectory, ChangeToDataDirDropsTheFinalSeparator) {
  CmdLine cmd(0);
  cmd.dataDir = Copy(dir_.Text() + "\\");
  EXPECT_EQ(cmd.ChangeToDataDir(), 1);
  EXPECT_EQ(fs::current_path(), dir_.Path());
  EXPECT_STREQ(cmd.dataDir, (dir_.Text() + "\\").c_str());
}

TEST_F(CmdLineDirectory, DriveRootIsTakenWhole) {
  CmdLine cmd(0);
  cmd.dataDir = Copy("C:\\");
  EXPECT_EQ(cmd.ChangeToDataDir(), 1);
  EXPECT_EQ(fs::current_path(), fs::path("C:\\"));
}

// A drive that cannot be made current stops the attempt where it is; a
// directory that does not exist (or is too long) fails after the drive change.
TEST_F(CmdLineDirectory, ChangeToDataDirFailsCleanly) {
  fs::create_directory(dir_.Path() / "_rel");
  const struct {
    std::string dataDir;
    bool staysPut;  // else only the drive has changed
  } cases[] = {
      {"?:\\x\\", true},
      {"_rel\\", true},
      {"", true},
      {"Z:\\no-such-directory\\", false},
      {"C:\\" + std::string(300, 'x') + "\\", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.dataDir);
    fs::current_path(dir_.Path());
    CmdLine cmd(0);
    cmd.dataDir = Copy(row.dataDir);
    EXPECT_EQ(cmd.ChangeToDataDir(), 0);
    if (row.staysPut) {
      EXPECT_EQ(fs::current_path(), dir_.Path());
    } else {
      EXPECT_EQ(fs::current_path().string()[0], row.dataDir[0]);
    }
  }
}

// The system takes a current directory of up to 259 characters; the copy
// that drops the final separator must not be cut at 255.
TEST_F(CmdLineDirectory, DirectoryLongerThan255CharactersWorks) {
  const std::string base = dir_.Text() + "\\";
  const fs::path longDir = base + std::string(258 - base.size(), 'd');
  fs::create_directories(longDir);
  CmdLine cmd(0);
  cmd.dataDir = Copy(longDir.string() + "\\");
  ASSERT_EQ(std::strlen(cmd.dataDir), 259u);
  EXPECT_EQ(cmd.ChangeToDataDir(), 1);
  EXPECT_EQ(fs::current_path(), longDir);
}

// Unlike the data directory, the start and module directories are still tried
// when their first letter names no drive.
TEST_F(CmdLineDirectory, StartAndModuleDirGoOnAfterAFailedDriveChange) {
  fs::create_directories(dir_.Path() / "_start" / "_module");
  fs::current_path(dir_.Path());
  CmdLine cmd(0);
  cmd.startDir = Copy("_start\\");
  cmd.moduleDir = Copy("_module\\");
  cmd.ChangeToStartDir();
  EXPECT_EQ(fs::current_path(), dir_.Path() / "_start");
  cmd.ChangeToModuleDir();
  EXPECT_EQ(fs::current_path(), dir_.Path() / "_start" / "_module");
}

}  // namespace
