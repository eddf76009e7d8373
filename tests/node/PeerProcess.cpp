#include "PeerProcess.h"

#include <cstdio>
#include <cstdlib>

void UsePrivateNamespace() {
  // _putenv updates the C runtime's copy and the process environment alike,
  // whichever of the two the library reads.
  static char setting[80];
  std::snprintf(setting, sizeof(setting), "WKDIPC_NAMESPACE=nodetest-%lu-%lu",
                GetCurrentProcessId(), GetTickCount());
  _putenv(setting);
}
