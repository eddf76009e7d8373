// Two entries of WKDIPC32.DLL beyond the fifteen the programs use, for
// tests and monitoring: what a receiver threw away, and what is allocated.
#pragma once

#include <cstdint>

#include "MessagingLibrary.h"

extern "C" {

// Blocks read from this process's node pipes and dropped as malformed (or
// because they could not be allocated), since the process started.
uint32_t IPC_CALL DroppedBlockCount();
// Blocks from AllocateMessage not yet freed, by the program or the library.
uint32_t IPC_CALL LiveBlockCount();

}  // extern "C"
