// Identity of the local machine: a stable 32-bit id and the first adapter's
// MAC address. Both are computed once per process.
#pragma once

#include <cstdint>

namespace MachineIdentity {

// FNV-1a of the machine GUID Windows keeps (value MachineGuid of the key
// SOFTWARE\Microsoft\Cryptography of HKLM, 64-bit view); of the computer
// name when that is missing. Never 0.
uint32_t UniqueId();
// Eight bytes: the first adapter's 6-byte MAC address and two zero bytes, or
// eight zeros when there is no adapter.
const uint8_t* MacAddress();

}  // namespace MachineIdentity
