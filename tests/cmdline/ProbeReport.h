#pragma once

#include "CmdLine.h"

// Output of the probe programs that the set-up tests start: one line per
// field, "name=value", or just "name" for a null string.

void ReportLine(const char* line);
void ReportField(const char* name, const char* value);
void ReportField(const char* name, int value);

// Every field of cmd, and the current directory as "cwd".
void ReportCmdLine(const CmdLine& cmd);
