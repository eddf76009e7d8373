// The names of the viewer's one exchange with the UPS information service, and how
// its reply becomes UpsInformation.
#pragma once

#include <cstdint>

#include "UpsInformation.h"

class Command;
class CmdLine;

constexpr uint32_t UpsInformationRequest = 0x5001;
inline constexpr char DefaultOwnNodeName[] = "ZIDARI";
inline constexpr char DefaultServiceNodeName[] = "UPSInfo";

// Exit code when the viewer's node cannot be registered (no request, no window).
constexpr int NotRegisteredExitCode = 1;

struct ExchangeNames {
  const char* ownName;
  const char* destination;
};

// "N" names the service and "L" the own node; "L" counts only together with "N",
// and "N" without "L" keeps the default own name.
ExchangeNames ChooseExchangeNames(const CmdLine& commandLine);

// Fills the record from a reply with status 0: parameter 0 always, parameters 1 to 6
// unless parameter 0 is "FALSE" in any letter case. Texts are cut to their fields;
// a parameter without a NUL is read up to its size and a missing one is empty.
void CopyReply(const Command& reply, UpsInformationRecord& record);
