// The set-up of the process-wide command line, watched from outside: each case
// starts a probe program with a chosen command line, environment and current
// directory, and compares the fields it reports.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ProbeRunner.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

using FieldList = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Worked out once and kept for the whole run, so the returned reference stays valid.
const std::string& Probe() {
  static const std::string path = ProgramBesideTest("CmdLineProbe.exe");
  return path;
}

const std::string& BinDir() {
  static const std::string dir = DirectoryOf(Probe());
  return dir;
}

// The current directory as the probe reports it: no final backslash but for a drive root.
std::string Reported(const std::string& dirWithBackslash) {
  // Expects a path that ends with a backslash. "C:\" has three characters and is kept, while
  // "C:\x\" becomes "C:\x".
  return dirWithBackslash.size() == 3 ? dirWithBackslash
                                      : dirWithBackslash.substr(0, dirWithBackslash.size() - 1);
}

// Looks only at the named fields, so a case lists just what it is about. The ASSERT on the name
// keeps at() from throwing for a missing field, but it ends this helper only, not the calling
// test.
void ExpectFields(const ProbeOutput& output, const FieldList& expected) {
  ASSERT_EQ(output.exitCode, 0u);
  for (const auto& [name, value] : expected) {
    ASSERT_TRUE(output.fields.count(name)) << name;
    EXPECT_EQ(output.fields.at(name), value) << name;
  }
}

struct ArgumentCase {
  std::string commandLine;
  FieldList expected;
};

TEST(CmdLineSetup, TakesTheArgumentsFromTheFirstBlankOn) {
  const TempDir start;
  const std::string startDir = start.Text() + "\\";
  // The cut is made at the first blank of the raw command line, without regard to quotes, and the
  // blank itself stays in argText. A tab or a slash does not count, so "probe/N:abc" has no
  // arguments. In "\"pro be\" /N:abc" the cut falls inside the quotes; the remaining quote then
  // opens a quoted stretch that hides the option.
  const std::vector<ArgumentCase> cases = {
      {"probe /N:abc -L:def @missing.rsp",
       {{"argText", " /N:abc -L:def @missing.rsp"},
        {"nameGiven", "1"},
        {"nValue", "abc"},
        {"lValue", "def"},
        {"responseFileError", "1"}}},
      {"probe/N:abc", {{"argText", ""}, {"nameGiven", "0"}, {"nValue", std::nullopt}}},
      {"probe\t/N:abc", {{"argText", ""}, {"nameGiven", "0"}, {"nValue", std::nullopt}}},
      {"probe", {{"argText", ""}, {"responseFileError", "0"}}},
      {"\"pro be\" /N:abc",
       {{"argText", " be\" /N:abc"}, {"nameGiven", "0"}, {"nValue", std::nullopt}}},
  };
  for (const ArgumentCase& row : cases) {
    SCOPED_TRACE(row.commandLine);
    const ProbeOutput output = RunProbe({Probe(), row.commandLine, start.Text(), std::nullopt});
    ExpectFields(output, row.expected);
    // These fields hold for each row: the start directory is the probe's current directory, and
    // the data directory falls back to the one holding the probe when the variable is not set.
    ExpectFields(output, {{"startDir", startDir},
                          {"moduleDir", BinDir()},
                          {"dataDir", BinDir()},
                          {"dataDirValid", "1"},
                          {"cwd", start.Text()}});
  }
}

TEST(CmdLineSetup, QuotedProgramPathWithABlank) {
  const TempDir temp;
  // The blank in the directory name puts the first blank of the command line inside the quoted
  // program path.
  const fs::path dir = temp.Path() / "with blank";
  fs::create_directory(dir);
  const fs::path copy = dir / "CmdLineProbe.exe";
  fs::copy_file(Probe(), copy);
  const std::string commandLine = "\"" + copy.string() + "\" /N:abc";
  const ProbeOutput output = RunProbe({"", commandLine, temp.Text(), std::nullopt});
  // The closing quotation mark opens a quoted stretch: the option is swallowed.
  ExpectFields(output, {{"argText", commandLine.substr(commandLine.find(' '))},
                        {"moduleDir", dir.string() + "\\"},
                        {"nameGiven", "0"},
                        {"nValue", std::nullopt}});
}

// An absent variable means it is not set at all, which is tested apart from one set to an empty
// text.
struct DataDirCase {
  std::optional<std::string> variable;
  std::string commandLine;
  FieldList expected;
};

// The probe starts on Z: and the data directories are on C:, so each case
// also shows that the start drive and directory come back.
TEST(CmdLineSetup, DataDirFromTheEnvironment) {
  const TempDir data;
  const std::string dataDir = data.Text() + "\\";
  // A missing final backslash is added and an existing one is not doubled. A directory that can't
  // be entered keeps its text but is marked invalid. Unset and empty variables both lead to the
  // module directory. A value given with /NDP: replaces the variable's and is stored as written,
  // without a backslash.
  const std::vector<DataDirCase> cases = {
      {data.Text(), "probe", {{"dataDir", dataDir}, {"dataDirValid", "1"}}},
      {dataDir, "probe", {{"dataDir", dataDir}, {"dataDirValid", "1"}}},
      {"C:\\no-such-directory",
       "probe",
       {{"dataDir", "C:\\no-such-directory\\"}, {"dataDirValid", "0"}}},
      {"?:\\data", "probe", {{"dataDir", "?:\\data\\"}, {"dataDirValid", "0"}}},
      {"", "probe", {{"dataDir", BinDir()}, {"dataDirValid", "1"}}},
      {std::nullopt, "probe", {{"dataDir", BinDir()}, {"dataDirValid", "1"}}},
      {"C:\\no-such-directory",
       "probe /NDP:elsewhere",
       {{"dataDir", "elsewhere"}, {"dataDirValid", "0"}}},
  };
  for (const DataDirCase& row : cases) {
    SCOPED_TRACE(row.variable.value_or("(not set)") + " " + row.commandLine);
    const ProbeOutput output = RunProbe({Probe(), row.commandLine, BinDir(), row.variable});
    ExpectFields(output, row.expected);
    ExpectFields(output, {{"startDir", BinDir()}, {"cwd", Reported(BinDir())}});
  }
}

TEST(CmdLineSetup, StartDirEndsWithOneBackslash) {
  const TempDir temp;
  // Longer than 256 bytes, yet still a directory the system can make current.
  const std::string base = temp.Text() + "\\";
  // Fills the path up to 258 characters, so that it has 259 with its final backslash.
  const fs::path longDir = base + std::string(258 - base.size(), 's');
  fs::create_directories(longDir);
  // The drive root already ends with a backslash and must not get a second one; the other two
  // arrive without one.
  for (const std::string& startDir :
       {std::string("C:\\"), temp.Text() + "\\", longDir.string() + "\\"}) {
    SCOPED_TRACE(startDir);
    const ProbeOutput output = RunProbe({Probe(), "probe", Reported(startDir), std::nullopt});
    ExpectFields(output, {{"startDir", startDir}, {"cwd", Reported(startDir)}});
  }
}

TEST(CmdLineSetup, ModulePathLongerThan254Characters) {
  const TempDir temp;
  const std::string fileName = "\\CmdLineProbe.exe";
  const std::string base = temp.Text() + "\\";
  // The file name with its backslash has 17 characters, so the directory gets 258 - 17 = 241 and
  // the whole module path has 258.
  const fs::path dir = base + std::string(258 - fileName.size() - base.size(), 'm');
  fs::create_directories(dir);
  const std::string copy = dir.string() + fileName;
  ASSERT_EQ(copy.size(), 258u);
  fs::copy_file(Probe(), copy);
  const ProbeOutput output = RunProbe({copy, "probe", temp.Text(), std::nullopt});
  ExpectFields(output, {{"moduleDir", dir.string() + "\\"}, {"dataDir", dir.string() + "\\"}});
}

// A global atom for the test's lifetime.
class GlobalAtom {
 public:
  explicit GlobalAtom(const std::string& text) : atom_(GlobalAddAtomA(text.c_str())) {}
  // Adding and deleting work on a reference count, so each object must delete exactly once; that
  // is why copying is disabled.
  ~GlobalAtom() { GlobalDeleteAtom(atom_); }
  GlobalAtom(const GlobalAtom&) = delete;
  GlobalAtom& operator=(const GlobalAtom&) = delete;
  // Returned wider than an ATOM so that a test can add 0x10000 without wrapping.
  unsigned Number() const { return atom_; }

 private:
  ATOM atom_;
};

TEST(CmdLineSetup, AtomTextReplacesTheCommandText) {
  const TempDir start;
  // Global atoms are shared between processes, and adding an existing text returns the same atom.
  // The process id and tick count keep this run's text its own, and they contain no character that
  // would end an option value.
  const std::string tag =
      std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount64());
  const GlobalAtom handed("atomprog /N:fromatom" + tag + " -L:\"a b\"");
  // The atom's text is cut at its first blank just like a command line, so this one yields no
  // arguments.
  const GlobalAtom handedWithoutBlank("atomprog/N:fromatom" + tag);
  ASSERT_NE(handed.Number(), 0u);
  ASSERT_NE(handedWithoutBlank.Number(), 0u);
  const std::string n = std::to_string(handed.Number());
  const FieldList fromAtom = {{"argText", " /N:fromatom" + tag + " -L:\"a b\""},
                              {"nValue", "fromatom" + tag},
                              {"lValue", "a b"}};
  // What a row expects when the atom is not used: the arguments come from the command line itself.
  const auto fromCommand = [](const std::string& commandLine) {
    return FieldList{{"argText", commandLine.substr(commandLine.find(' '))},
                     {"nValue", "real"},
                     {"lValue", std::nullopt}};
  };
  // The marker is found anywhere in the command line, even straight after another token. Blanks, a
  // tab and a plus sign before the number are accepted, and so is a letter after it. Lower case,
  // zero and a missing number leave the command text in force. The last row adds 0x10000, which
  // has the same low 16 bits as the real atom and would hit it if the number were simply cut to an
  // ATOM.
  const std::vector<ArgumentCase> cases = {
      {"probe /XCL:" + n + " /N:real", fromAtom},
      {"probe /N:real/XCL:" + n, fromAtom},
      {"probe /XCL: \t+" + n + "x /N:real", fromAtom},
      {"probe/XCL:" + std::to_string(handedWithoutBlank.Number()),
       {{"argText", ""}, {"nameGiven", "0"}, {"nValue", std::nullopt}}},
      {"probe /xcl:" + n + " /N:real", fromCommand("probe /xcl:" + n + " /N:real")},
      {"probe /XCL:0 /N:real", fromCommand("probe /XCL:0 /N:real")},
      {"probe /XCL: /N:real", fromCommand("probe /XCL: /N:real")},
      {"probe /XCL:" + std::to_string(handed.Number() + 0x10000) + " /N:real",
       fromCommand("probe /XCL:" + std::to_string(handed.Number() + 0x10000) + " /N:real")},
  };
  for (const ArgumentCase& row : cases) {
    SCOPED_TRACE(row.commandLine);
    ExpectFields(RunProbe({Probe(), row.commandLine, start.Text(), std::nullopt}), row.expected);
  }
  // Atom names have at most 255 characters, so the buffer also holds the NUL. The lookup succeeds
  // only while the atom still exists after all the probe runs.
  char text[256];
  EXPECT_NE(GlobalGetAtomNameA(static_cast<ATOM>(handed.Number()), text, sizeof text), 0u)
      << "the atom is left alone";
}

// A program whose own subclass is the process-wide instance: its OnOption sees
// the options, the instance is there before the program's static objects and
// goes after them, also when the program ends through exit(1).
TEST(CmdLineSetup, SubclassAsTheProcessWideInstance) {
  const TempDir start;
  const std::string probe = ProgramBesideTest("CmdLineSubclassProbe.exe");
  for (const bool viaExit : {false, true}) {
    SCOPED_TRACE(viaExit ? "exit(1)" : "return from main");
    // The extra word "exit" makes the probe end through exit(1), and it is also handed to OnOption
    // like any other word.
    const std::string commandLine = std::string("probe /N:abc word -x") + (viaExit ? " exit" : "");
    const ProbeOutput output = RunProbe({probe, commandLine, start.Text(), std::nullopt});
    EXPECT_EQ(output.exitCode, viaExit ? 1u : 0u);
    std::vector<std::string> handed;
    // Read from the lines rather than the fields, because "handed" occurs several times and the
    // order counts.
    for (const std::string& line : output.lines) {
      if (line.rfind("handed=", 0) == 0) {
        handed.push_back(line.substr(7));
      }
    }
    std::vector<std::string> expected = {"N|abc", "|word", "x|(null)"};
    if (viaExit) {
      expected.push_back("|exit");
    }
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(output.fields.at("nValue"), "abc");
    EXPECT_EQ(output.fields.at("staticSawCmdLine"), "1");
    // Guards the index below, as size() - 2 would wrap for fewer than two lines.
    ASSERT_GE(output.lines.size(), 2u);
    // The static object's report comes just before the last line, which proves that the instance
    // outlived it.
    EXPECT_EQ(output.lines[output.lines.size() - 2], "cmdLineAliveAtStaticExit=1");
    EXPECT_EQ(output.lines.back(), "cmdLineDestroyed");
  }
}

}  // namespace
