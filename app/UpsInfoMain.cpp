#include <windows.h>

#include <new>

#include "Command.h"
#include "InformationWindow.h"
#include "ProcessCmdLine.h"
#include "ServiceNode.h"
#include "UpsInformation.h"
#include "UpsInformationQuery.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  // The request lives from the first step to the last, across the window.
  Command request(UpsInformationRequest);
  const ExchangeNames names = ChooseExchangeNames(TheCmdLine());

  ServiceNode* node = new (std::nothrow) ServiceNode(names.ownName, 0);
  if (node == nullptr || node->IsRegistered() == 0) {
    delete node;
    return NotRegisteredExitCode;
  }
  request.SetDestination(names.destination);
  node->SendAndWait(&request);
  if (request.Status() == 0) {
    CopyReply(request, UpsInformation);
  }
  // Deregisters whatever the outcome; the library itself stays loaded until exit.
  delete node;

  return RunInformationWindow(instance, showCommand);
}
