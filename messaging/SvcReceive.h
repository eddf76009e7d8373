// The dispatcher through which the messaging library hands a node its blocks
// and its clock ticks. Exported by name from every program that links it.
#pragma once

#include <cstdint>

#include "MessagingLibrary.h"

// node: the ServiceNode given to CreateSvcNode. message: a block the program
// owns from now on, or null for a tick of elapsed milliseconds. Always 0.
extern "C" __declspec(dllexport) int IPC_CALL
    SvcReceive(void* node, void* message, uint32_t elapsed);
