#include "LibraryCallLog.h"

#include <algorithm>
#include <cstdint>

#include "MessagingLibrary.h"

namespace {

// Never destroyed: a library still loaded at exit records its detach after
// the executable's statics are gone.
std::vector<std::string>& Log() {
  static auto* log = new std::vector<std::string>;
  return *log;
}

}  // namespace

namespace LibraryCallLog {

void Clear() {
  Log().clear();
}

const std::vector<std::string>& Calls() {
  return Log();
}

int Count(const std::string& call) {
  return static_cast<int>(std::count(Log().begin(), Log().end(), call));
}

}  // namespace LibraryCallLog

// Found by the test library in the executable by these names. Its blocks come
// from the executable's allocator, so that blocks of the load-time pair and of
// the table are one kind, as they are with the real library.
extern "C" __declspec(dllexport) void TestLibraryRecord(const char* call) {
  Log().emplace_back(call);
}

extern "C" __declspec(dllexport) void* TestLibraryAllocate(uint32_t size) {
  return AllocateMessage(size);
}

extern "C" __declspec(dllexport) void TestLibraryFree(void* block) {
  FreeMessage(block);
}
