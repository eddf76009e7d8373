// Reports the process-wide command line as the program's start-up built it.
#include "ProbeReport.h"
#include "ProcessCmdLine.h"

int main() {
  ReportCmdLine(TheCmdLine());
  return 0;
}
