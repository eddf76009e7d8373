/*
 * Runs the service as a child process and collects what it prints. The constructor starts the
 * child with its output on a pipe, and a reader thread splits that output into lines, which
 * WaitForLine and Lines read under the same lock. SendStop asks the child to end and WaitForExit
 * fetches its exit code; the destructor kills a child that is still running. PrepareServiceTests
 * has to run before the first child is started, because children take over its console and
 * environment.
 */
#include "ServiceProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Looks next to the test program. The + 1 keeps the backslash: "C:\t\a.exe" is cut to "C:\t\"
// before the name is added.
std::string ServicePath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  folder.resize(folder.find_last_of('\\') + 1);
  return folder + "UpsInfoService.exe";
}

// TRUE marks the event as handled, so the default handler, which would end this process, does not
// run.
BOOL WINAPI IgnoreControlEvent(DWORD) {
  return TRUE;
}

}  // namespace

ServiceProcess::ServiceProcess(const std::string& arguments) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (CreatePipe(&readEnd, &writeEnd, &inherit, 0) == FALSE) {
    return;
  }
  // Both ends were created inheritable, but the child needs only the write end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const std::string application = ServicePath();
  std::string text = "\"" + application + "\" " + arguments;
  // CreateProcessA takes a pointer to non-const characters, so the command line goes into a buffer
  // of its own with a terminating null.
  std::vector<char> commandLine(text.begin(), text.end());
  commandLine.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION info = {};
  // The new process group gets the child's process ID as its group ID, which is what SendStop
  // passes on.
  const BOOL created =
      CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
  // This process must give up its copy: while it is open the pipe never reports its end, and the
  // reader thread and the join in the destructor would wait forever.
  CloseHandle(writeEnd);
  if (created == FALSE) {
    CloseHandle(readEnd);
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  processId_ = info.dwProcessId;
  reader_ = std::thread([this, readEnd] { ReadOutput(readEnd); });
}

// The child must be gone before the join, because the reader only finishes once the write end of
// the pipe is closed.
ServiceProcess::~ServiceProcess() {
  if (process_ != nullptr) {
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
  }
  if (reader_.joinable()) {
    reader_.join();
  }
}

void ServiceProcess::ReadOutput(HANDLE pipe) {
  std::string pending;
  char buffer[512];
  DWORD count = 0;
  // ReadFile fails once the last write handle is closed, which is the normal way out of this loop.
  while (ReadFile(pipe, buffer, sizeof(buffer), &count, nullptr) != FALSE && count > 0) {
    pending.append(buffer, count);
    // A read can end in the middle of a line or hold several. After "a\r\nb" the line "a" is
    // stored and "b" waits in pending for the next read.
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      {
        const std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(line);
      }
      changed_.notify_all();
    }
  }
  CloseHandle(pipe);
  {
    const std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool ServiceProcess::WaitForLine(const std::string& part, uint32_t milliseconds) {
  std::unique_lock<std::mutex> guard(lock_);
  // Kept across wake-ups so that no line is searched twice. It starts at zero, so lines printed
  // before the call count too.
  size_t seen = 0;
  const auto found = [&] {
    for (; seen < lines_.size(); ++seen) {
      if (lines_[seen].find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  const bool ok = changed_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                    [&] { return found() || ended_; });
  // The wait also succeeds when the output has ended; seen then equals the number of lines, while
  // after a match it is the index of the matching line.
  return ok && seen < lines_.size();
}

std::vector<std::string> ServiceProcess::Lines() {
  const std::lock_guard<std::mutex> guard(lock_);
  return lines_;
}

bool ServiceProcess::SendStop() {
  if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, processId_) != FALSE) {
    return true;
  }
  // Windows does not deliver Ctrl+C to one group only; Wine delivers nothing else.
  return GenerateConsoleCtrlEvent(CTRL_C_EVENT, processId_) != FALSE;
}

int ServiceProcess::WaitForExit(uint32_t milliseconds) {
  if (process_ == nullptr || WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

void PrepareServiceTests() {
  // The console host that AllocConsole starts must not inherit the test runner's
  // pipes, or the runner waits for it long after this process has ended.
  for (DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    SetHandleInformation(GetStdHandle(stream), HANDLE_FLAG_INHERIT, 0);
  }
  // A process can have only one console, so AllocConsole would fail while the old one is attached.
  FreeConsole();
  AllocConsole();
  // The events go to the service's group; should one reach this process, it stays.
  SetConsoleCtrlHandler(&IgnoreControlEvent, TRUE);
  static char setting[80];
  // The process ID and the tick count keep the namespaces of separate test runs apart. Children
  // inherit the variable because CreateProcessA gets no environment block of its own.
  std::snprintf(setting, sizeof(setting), "WKDIPC_NAMESPACE=svcapp-%lu-%lu", GetCurrentProcessId(),
                GetTickCount());
  _putenv(setting);
}
