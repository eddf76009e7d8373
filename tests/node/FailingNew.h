// Replaces the global operator new of the test program so that a test can make
// the next allocation of one exact size fail, as on an exhausted heap.
#pragma once

#include <cstddef>

namespace FailingNew {

// The next operator new of exactly size bytes fails (nothrow: null; else bad_alloc).
void FailNextOfSize(size_t size);
// 1 while that failure has not happened yet.
int IsArmed();

}  // namespace FailingNew
