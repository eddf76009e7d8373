#pragma once

#include "HeapText.h"

// The text handed over in a global atom: when commandText holds "/XCL:" followed
// by the decimal number of a global atom, that atom's text; otherwise null.
// The atom itself is left alone.
HeapText HandedOverText(const char* commandText);
