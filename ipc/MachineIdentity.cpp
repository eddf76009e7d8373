/*
 * Derives a machine id by hashing a registry value, or the computer name if that yields nothing,
 * and reads a MAC address from the adapter list. Each result sits in a function-local static, so
 * the first caller computes it, concurrent callers wait, and a failed lookup is not tried again in
 * this process.
 */
#include "MachineIdentity.h"

#include <windows.h>
// iphlpapi.h needs the definitions of windows.h first.
#include <iphlpapi.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Fnv1a(const std::string& text) {
  uint32_t hash = 2166136261u;
  // The unsigned type matters: a signed char above 127 would be sign-extended and change the hash.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

std::string MachineGuid() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return std::string();
  }
  char value[128] = {};
  // One byte short of the zeroed buffer, so the text stays terminated even if the stored string
  // has no terminator.
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  const LONG result =
      RegQueryValueExA(key, "MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) {
    return std::string();
  }
  return std::string(value);
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

uint32_t ComputeUniqueId() {
  std::string source = MachineGuid();
  if (source.empty()) {
    source = ComputerName();
  }
  const uint32_t id = Fnv1a(source);
  return id != 0 ? id : 1;
}

struct Mac {
  uint8_t bytes[8] = {};
};

Mac ComputeMac() {
  Mac mac;
  ULONG size = 0;
  // Asks for the size alone. If the list grows before the second call, that call fails and the
  // address stays zero.
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) {
    return mac;
  }
  std::vector<unsigned char> buffer(size);
  auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  if (GetAdaptersInfo(adapters, &size) != NO_ERROR) {
    return mac;
  }
  if (adapters->AddressLength >= 6) {
    std::memcpy(mac.bytes, adapters->Address, 6);
  }
  return mac;
}

}  // namespace

namespace MachineIdentity {

uint32_t UniqueId() {
  static const uint32_t id = ComputeUniqueId();
  return id;
}

const uint8_t* MacAddress() {
  static const Mac mac = ComputeMac();
  return mac.bytes;
}

}  // namespace MachineIdentity
