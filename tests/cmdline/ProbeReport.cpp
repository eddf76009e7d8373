/*
 * Prints the state of a CmdLine as text lines on standard output, for a parent process to read.
 * The int overload turns its number into text and calls the string overload, which ends in
 * ReportLine, and that makes one WriteFile call per line. A null string comes out as the bare
 * name, so a reader can tell it from an empty one, which gives "name=".
 */
#include "ProbeReport.h"

#include <direct.h>
#include <windows.h>

#include <cstdlib>
#include <string>

// Written straight to the handle, so lines from destructors that run during
// the exit processing arrive too.
void ReportLine(const char* line) {
  const std::string text = std::string(line) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

void ReportField(const char* name, const char* value) {
  if (value == nullptr) {
    ReportLine(name);
    return;
  }
  ReportLine((std::string(name) + "=" + value).c_str());
}

void ReportField(const char* name, int value) {
  ReportField(name, std::to_string(value).c_str());
}

void ReportCmdLine(const CmdLine& cmd) {
  ReportField("nameGiven", cmd.nameGiven);
  ReportField("nValue", cmd.nValue);
  ReportField("lValue", cmd.lValue);
  ReportField("rValue", cmd.rValue);
  ReportField("moduleDir", cmd.moduleDir);
  ReportField("startDir", cmd.startDir);
  ReportField("sValue", cmd.sValue);
  ReportField("uidValue", cmd.uidValue);
  ReportField("argText", cmd.argText);
  ReportField("initFlag", cmd.initFlag);
  ReportField("mnValue", cmd.mnValue);
  ReportField("gnValue", cmd.gnValue);
  ReportField("dataDir", cmd.dataDir);
  ReportField("dataDirValid", cmd.dataDirValid);
  ReportField("stopFlag", cmd.stopFlag);
  ReportField("responseFileError", cmd.responseFileError);
  // With a null buffer _getcwd allocates the text itself, so it is freed here. On failure it gives
  // null, which prints a bare "cwd" and which free accepts.
  char* cwd = _getcwd(nullptr, 0);
  ReportField("cwd", cwd);
  std::free(cwd);
}
