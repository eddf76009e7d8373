// Sizes and times the transport is built around.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TransportLimits {

// The largest block the library carries; larger ones are refused by
// EnqueueMessage and dropped by a receiver (a bound for what garbage on a
// pipe can make a node allocate).
constexpr uint32_t MaxBlockSize = 64u * 1024 * 1024;
// A pipe message holds one block or a batch of whole blocks up to this size;
// a receiver reads messages into a buffer of this size.
constexpr uint32_t BatchSize = 64u * 1024;
// Blocks up to this size join a batch by copy; larger ones travel alone,
// straight from the sender's block.
constexpr uint32_t BatchedBlockMax = 16u * 1024;
// Bytes a destination may have queued behind its pipe before EnqueueMessage
// refuses further blocks for it (its receiver is not keeping up).
constexpr uint64_t BacklogLimit = 128ull * 1024 * 1024;
// Pipe instances of a node that wait for a client at any time, and the most
// instances a node keeps (each connected one holds a receive buffer): beyond
// that, further clients wait as for a busy node.
constexpr int ListeningInstances = 2;
constexpr size_t MaxInstances = 512;
// A sender retries a node whose instances are all taken (its thread is busy
// in a callback) for as long as the node is there, at growing intervals.
constexpr uint32_t BusyRetryFirstMs = 1;
constexpr uint32_t BusyRetryMaxMs = 50;
// TermApplication lets queued blocks reach their pipes this long.
constexpr uint32_t FlushOnStopMs = 1000;

}  // namespace TransportLimits
