// UpsInfoService: the UPS information service as a console program. It registers
// its node, answers requests until Ctrl+C, Ctrl+Break or the end of its console,
// and deregisters before it exits.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleStop.h"
#include "MessagingBinding.h"
#include "ProcessCmdLine.h"
#include "QueryWorker.h"
#include "ServiceCmdLine.h"
#include "ServiceLog.h"
#include "ServiceSource.h"
#include "UpsInfoServiceNode.h"

CmdLine& ProcessCmdLineInstance() {
  static ServiceCmdLine instance(1);
  return instance;
}

namespace {

int OptionErrors(ServiceLog& log, const std::vector<std::string>& errors) {
  for (const std::string& text : errors) {
    log.Line(text);
  }
  std::fputs(ServiceUsageText(), stderr);
  return kExitOptionError;
}

int Serve(const ServiceSettings& settings, ServiceSource& source, ServiceLog& log) {
  const char* name = settings.nodeName.c_str();
  if (EnsureMessagingLibrary() == 0) {
    log.Line(std::string("cannot register node \"") + name + "\": messaging library " +
             kMessagingLibraryName + " not usable");
    return kExitNotRegistered;
  }
  if (ServiceNode::NodeExists(name) != 0) {
    log.Line(std::string("node name \"") + name + "\" is taken");
    return kExitNotRegistered;
  }
  if (ConsoleStop::Install() == 0) {
    log.Line("warning: cannot handle Ctrl+C; the service cannot be stopped cleanly");
  }
  auto worker = std::make_unique<QueryWorker>(source.Source());
  auto node = std::make_unique<UpsInfoServiceNode>(name, *worker, log);
  if (node->IsRegistered() == 0) {
    // Taken between the test above and the registration, or a name the library refuses.
    log.Line(std::string("cannot register node \"") + name +
             "\" (taken meanwhile, or a name the messaging library refuses)");
    return kExitNotRegistered;
  }
  RegisterAsServiceProcess();
  log.Line(std::string("node \"") + name + "\" ready (source: " + source.Description() + ")");

  node->Run();

  log.Line(std::string("stopping (") + ConsoleStop::Reason() + ")");
  // Requests that arrive from now on get "FALSE" at once; the worker answers
  // what it still has; then the node deregisters.
  node->StopQuerying();
  worker.reset();
  node.reset();
  log.Line(std::string("node \"") + name + "\" deregistered, stopped");
  ConsoleStop::Finished();
  return kExitStopped;
}

}  // namespace

int main() {
  auto& options = static_cast<ServiceCmdLine&>(TheCmdLine());
  if (options.HelpRequested()) {
    std::fputs(ServiceUsageText(), stdout);
    return kExitStopped;
  }
  StderrLog log;
  const std::vector<std::string> errors = options.Errors();
  if (!errors.empty()) {
    return OptionErrors(log, errors);
  }
  ServiceSource source;
  std::string error;
  if (source.Configure(options.Settings(), log, &error) == 0) {
    return OptionErrors(log, {error});
  }
  return Serve(options.Settings(), source, log);
}
