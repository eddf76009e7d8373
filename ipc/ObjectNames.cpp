/*
 * Turns a namespace and a node name into the names of a node's pipe and mutex. The builders check
 * nothing, so the length limits hold only for parts that passed the validators.
 */
#include "ObjectNames.h"

namespace {

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The unsigned type keeps bytes from 0x80 up from giving a negative index; "aB" becomes "6142".
  for (unsigned char byte : bytes) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 0x0F]);
  }
  return hex;
}

// The version keeps nodes of an incompatible transport from meeting this one.
std::string Suffix(const std::string& nameSpace, const std::string& node) {
  return "wkdipc1-" + Hex(nameSpace) + "-" + Hex(node);
}

}  // namespace

namespace ObjectNames {

bool IsValidNodeName(const char* name) {
  if (name == nullptr) {
    return false;
  }
  size_t length = 0;
  // Reads at most MaxNodeName + 1 bytes: an overlong name ends the scan at length 65, which is
  // refused.
  while (length <= MaxNodeName && name[length] != '\0') {
    ++length;
  }
  return length >= 1 && length <= MaxNodeName;
}

bool IsValidNameSpace(const std::string& nameSpace) {
  return nameSpace.size() <= MaxNameSpace && nameSpace.find('\0') == std::string::npos;
}

std::string PipeName(const std::string& nameSpace, const std::string& node) {
  return "\\\\.\\pipe\\" + Suffix(nameSpace, node);
}

std::string MutexName(const std::string& nameSpace, const std::string& node) {
  return "Global\\" + Suffix(nameSpace, node);
}

}  // namespace ObjectNames
