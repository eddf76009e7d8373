// The calls that the test library WKDIPC32.DLL records. The log lives in the
// test executable, which exports the recorder, so it survives the library's
// unloading (the library records "attach" and "detach" as well).
#pragma once

#include <string>
#include <vector>

namespace LibraryCallLog {

void Clear();
const std::vector<std::string>& Calls();
int Count(const std::string& call);

}  // namespace LibraryCallLog
