/*
 * Starts a program with its output optionally sent to a log file, then polls or waits on its
 * process handle. A successful Start fills info_, and until then its null process handle tells
 * Running and the destructor that there is nothing to manage. WaitForExit makes no such check, so
 * it belongs after a successful Start.
 */
#include "ChildProcess.h"

#include <vector>

std::string BinDirectory() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path);
  // C:\\out\\tests.exe gives C:\\out\\. Without a backslash, npos + 1 wraps to 0 and the result is
  // empty.
  return text.substr(0, text.find_last_of('\\') + 1);
}

ChildProcess::~ChildProcess() {
  if (info_.hProcess == nullptr) {
    return;
  }
  if (Running()) {
    TerminateProcess(info_.hProcess, 255);
    // TerminateProcess only begins the termination, so this waits for the process to be really
    // gone.
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

bool ChildProcess::Start(const std::string& commandLine, const std::string& logPath) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  HANDLE log = INVALID_HANDLE_VALUE;
  if (!logPath.empty()) {
    // TRUE makes the handle inheritable. Without it the child could not write to the log.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
      return false;
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = log;
    startup.hStdError = log;
  }
  // CreateProcessA takes a non-const command line, so it gets a writable, NUL-terminated copy.
  std::vector<char> text(commandLine.begin(), commandLine.end());
  text.push_back('\0');
  // Handles are inherited only when there is a log to pass on. The new process group lets a
  // console control event be aimed at the child without hitting this process.
  const BOOL started =
      CreateProcessA(nullptr, text.data(), nullptr, nullptr, log != INVALID_HANDLE_VALUE,
                     CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info_);
  if (log != INVALID_HANDLE_VALUE) {
    // The child holds its own inherited handle, so closing this one does not end its logging.
    CloseHandle(log);
  }
  return started != FALSE;
}

int ChildProcess::WaitForExit(uint32_t milliseconds) {
  if (WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(info_.hProcess, &code);
  return static_cast<int>(code);
}

bool ChildProcess::Running() const {
  return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}
