#include "PeerProcess.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::string PeerPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  folder.resize(folder.find_last_of('\\') + 1);
  return folder + "NodePeer.exe";
}

}  // namespace

PeerProcess::PeerProcess(const std::string& arguments) {
  const std::string application = PeerPath();
  std::string text = "\"" + application + "\" " + arguments;
  std::vector<char> commandLine(text.begin(), text.end());
  commandLine.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &info) == FALSE) {
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
}

PeerProcess::~PeerProcess() {
  if (process_ == nullptr) {
    return;
  }
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

int PeerProcess::WaitForExit(uint32_t milliseconds) {
  if (process_ == nullptr || WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

void UsePrivateNamespace() {
  // _putenv updates the C runtime's copy and the process environment alike,
  // whichever of the two the library reads.
  static char setting[80];
  std::snprintf(setting, sizeof(setting), "WKDIPC_NAMESPACE=nodetest-%lu-%lu",
                GetCurrentProcessId(), GetTickCount());
  _putenv(setting);
}
