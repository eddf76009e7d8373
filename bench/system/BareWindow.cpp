// The reference for the viewer's start-up: the same window painting the same six
// rows, with no messaging at all.
#include <windows.h>

#include <cstring>

#include "InformationWindow.h"
#include "SimulatedUps.h"
#include "UpsInformation.h"

namespace {

template <size_t size>
void Put(char (&field)[size], const std::string& text) {
  std::strncpy(field, text.c_str(), size - 1);
  field[size - 1] = '\0';
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  SimulatedUps simulated;
  const UpsIdentity identity = simulated.Query().identity;
  Put(UpsInformation.model, identity.model);
  Put(UpsInformation.firmwareRevision, identity.firmwareRevision);
  Put(UpsInformation.serialNumber, identity.serialNumber);
  Put(UpsInformation.manufactureDate, identity.manufactureDate);
  Put(UpsInformation.upsId, identity.upsId);
  Put(UpsInformation.batteryReplacementDate, identity.batteryReplacementDate);
  UpsInformation.available = 1;
  return RunInformationWindow(instance, showCommand);
}
