#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// How a probe program is started.
struct ProbeStart {
  std::string application;  // empty: the system takes it from the command line
  std::string commandLine;
  std::string currentDirectory;
  std::optional<std::string> dataDirVariable;  // KALDOR_DATA_DIR; unset when empty
};

// What it reported: the lines in order, and the fields by name (nullopt for a
// null string).
struct ProbeOutput {
  DWORD exitCode = 0xFFFFFFFF;
  std::vector<std::string> lines;
  std::map<std::string, std::optional<std::string>> fields;
};

// Starts the program and collects its standard output until it ends.
ProbeOutput RunProbe(const ProbeStart& start);

// Full path of a program built beside the running test.
std::string ProgramBesideTest(const char* fileName);

// Directory of that path, with its final backslash.
std::string DirectoryOf(const std::string& path);
