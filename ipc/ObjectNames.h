// Kernel object names of a node. Node names are byte strings compared
// exactly, while pipe names ignore letter case and both pipe and mutex names
// give the backslash a meaning; every byte of the namespace and of the node
// name is therefore written as two lower-case hex digits, so no name can
// reach another object or namespace and names differing in case stay apart.
#pragma once

#include <cstddef>
#include <string>

namespace ObjectNames {

constexpr size_t MaxNodeName = 64;
constexpr size_t MaxNameSpace = 32;

// 1 to MaxNodeName bytes before the NUL; null is not a name.
bool IsValidNodeName(const char* name);
bool IsValidNameSpace(const std::string& nameSpace);

// "\\.\pipe\wkdipc1-<namespace hex>-<name hex>": at most 209 characters.
std::string PipeName(const std::string& nameSpace, const std::string& node);
// "Global\wkdipc1-<namespace hex>-<name hex>": the object whose existence owns
// the name machine-wide (sessions included).
std::string MutexName(const std::string& nameSpace, const std::string& node);

}  // namespace ObjectNames
