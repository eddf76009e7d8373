#pragma once

#include "HeapText.h"

// Texts the process start-up reads from the system. Each is null only when the
// system call fails or memory runs out.

// The current directory, however long it is.
HeapText CurrentDirectoryText();

// The process's command line, converted from UTF-16 to the ANSI code page.
HeapText AnsiCommandText();

// The full path of the program's own executable, however long it is.
HeapText ModulePathText();
