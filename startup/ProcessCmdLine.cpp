#include "ProcessCmdLine.h"

// The instance must exist before any other static object of the program is
// built, so that it is also destroyed after all of them. It is a function-local
// static (so a program can substitute its own subclass), brought into being by
// an object placed ahead of the program's own static objects: MSVC runs the
// "lib" initialisers before the user ones; GCC and Clang run lower priorities
// first, and 101 is the first one left to programs.
#if defined(_MSC_VER)
#pragma warning(disable : 4073)
#pragma init_seg(lib)
#endif

namespace {

struct EarlyConstruction {
  EarlyConstruction() { ProcessCmdLineInstance(); }
};

#if defined(__GNUC__)
const EarlyConstruction earlyConstruction __attribute__((init_priority(101)));
#else
const EarlyConstruction earlyConstruction;
#endif

}  // namespace

CmdLine& TheCmdLine() {
  return ProcessCmdLineInstance();
}
