// A program with its own CmdLine subclass as the process-wide instance. It
// reports what its OnOption saw, whether the instance existed before the
// program's own static objects and outlived them, and ends through exit(1)
// when given the plain word "exit".
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ProbeReport.h"
#include "ProcessCmdLine.h"

namespace {

bool cmdLineAlive = false;

class ProbeCmdLine : public CmdLine {
 public:
  ProbeCmdLine() : CmdLine(0) {
    cmdLineAlive = true;
    SetUp();
  }
  ~ProbeCmdLine() {
    cmdLineAlive = false;
    ReportLine("cmdLineDestroyed");
  }

  void OnOption(const char* key, const char* value) override {
    handed.push_back(std::string(key) + "|" + (value != nullptr ? value : "(null)"));
    if (*key == '\0' && std::strcmp(value, "exit") == 0) {
      exitRequested = true;
    }
    CmdLine::OnOption(key, value);
  }

  std::vector<std::string> handed;
  bool exitRequested = false;
};

// An ordinary static object of the program.
struct ProgramStatic {
  ProgramStatic() : sawCmdLine(cmdLineAlive) {}
  ~ProgramStatic() { ReportField("cmdLineAliveAtStaticExit", cmdLineAlive ? 1 : 0); }
  const bool sawCmdLine;
};
const ProgramStatic programStatic;

}  // namespace

CmdLine& ProcessCmdLineInstance() {
  static ProbeCmdLine instance;
  return instance;
}

int main() {
  auto& cmd = static_cast<ProbeCmdLine&>(TheCmdLine());
  ReportCmdLine(cmd);
  for (const std::string& entry : cmd.handed) {
    ReportField("handed", entry.c_str());
  }
  ReportField("staticSawCmdLine", programStatic.sawCmdLine ? 1 : 0);
  if (cmd.exitRequested) {
    std::exit(1);
  }
  return 0;
}
