/*
 * Picks the node names for the request and turns the service's reply into the record the window
 * shows. ExchangeNames holds bare pointers, so the command line's texts must outlive it.
 */
#include "UpsInformationQuery.h"

#include <cstring>

#include "CmdLine.h"
#include "Command.h"
#include "TextCompare.h"

namespace {

// Copies reply parameter `index` into a field of `fieldSize` bytes: up to the
// parameter's NUL, its size or the field's last byte, whichever comes first.
template <size_t fieldSize>
void CopyParam(const Command& reply, uint32_t index, char (&field)[fieldSize]) {
  const auto* bytes = static_cast<const char*>(reply.ReplyParam(index));
  const uint32_t size = bytes == nullptr ? 0 : reply.ReplyParamSize(index);
  size_t length = 0;
  // The last byte stays free for the NUL: 100 bytes without a NUL stop at length 63 in a 64-byte
  // field.
  while (length < size && length < fieldSize - 1 && bytes[length] != '\0') {
    ++length;
  }
  // A missing parameter gives length 0 and a null pointer, which memcpy must not receive.
  if (length > 0) {
    std::memcpy(field, bytes, length);
  }
  field[length] = '\0';
}

}  // namespace

ExchangeNames ChooseExchangeNames(const CmdLine& commandLine) {
  if (commandLine.nameGiven == 0) {
    return {DefaultOwnNodeName, DefaultServiceNodeName};
  }
  const char* ownName = commandLine.lValue != nullptr ? commandLine.lValue : DefaultOwnNodeName;
  return {ownName, commandLine.nValue};
}

void CopyReply(const Command& reply, UpsInformationRecord& record) {
  CopyParam(reply, 0, record.statusText);
  // On "FALSE" the six row texts keep their earlier contents; available = 0 hides them.
  if (SameTextIgnoringCase(record.statusText, "FALSE")) {
    record.available = 0;
    return;
  }
  record.available = 1;
  CopyParam(reply, 1, record.model);
  CopyParam(reply, 2, record.firmwareRevision);
  CopyParam(reply, 3, record.serialNumber);
  CopyParam(reply, 4, record.manufactureDate);
  CopyParam(reply, 5, record.upsId);
  CopyParam(reply, 6, record.batteryReplacementDate);
}
