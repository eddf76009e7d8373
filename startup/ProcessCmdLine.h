#pragma once

#include "CmdLine.h"

// The process-wide command line. It is built with parse 1 while the program's
// static objects are built, ahead of all of them, and destroyed by the exit
// processing after all of them (also when the process ends through exit()).
// Read it only through this function: calling it is also what links in the
// early construction.
CmdLine& TheCmdLine();

// The object TheCmdLine() gives. The library's own definition is a plain
// CmdLine. A program that wants a subclass as its process-wide instance
// defines this function in one of its own source files, returning a
// function-local static of the subclass; the linker then leaves the
// library's definition out:
//
//   CmdLine& ProcessCmdLineInstance() {
//     static ServiceCmdLine instance;  // CmdLine(0), then SetUp() in its body
//     return instance;
//   }
CmdLine& ProcessCmdLineInstance();
