#include "ProcessCmdLine.h"

// Alone in its file, so that a program defining its own instance replaces it
// at link time.
CmdLine& ProcessCmdLineInstance() {
  static CmdLine instance(1);
  return instance;
}
