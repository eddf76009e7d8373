/*
 * Starts a probe program with a pipe as its standard output and error, and turns what it prints
 * into lines and fields. RunProbe builds the child's environment, reads the pipe to its end and
 * then fetches the exit code. SplitLines cuts the text at newlines and FieldsOf cuts those lines
 * at their first '='. If the pipe or the process cannot be created, the caller gets the default
 * output: exit code 0xFFFFFFFF and no lines.
 */
#include "ProbeRunner.h"

#include <cstring>

namespace {

constexpr char kDataDirVariable[] = "KALDOR_DATA_DIR";
constexpr DWORD kProbeTimeoutMs = 60000;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE Get() const { return handle_; }
  HANDLE* Receive() { return &handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

bool IsDataDirEntry(const char* entry) {
  // sizeof counts the closing NUL, hence the 1 less. Testing for '=' right after the name lets a
  // longer name such as KALDOR_DATA_DIR2 through.
  const std::size_t length = sizeof kDataDirVariable - 1;
  return _strnicmp(entry, kDataDirVariable, length) == 0 && entry[length] == '=';
}

// This process's environment without KALDOR_DATA_DIR, plus the chosen value.
std::string EnvironmentBlock(const std::optional<std::string>& dataDir) {
  std::string block;
  char* strings = GetEnvironmentStringsA();
  // The strings lie one after another, each with its NUL, and an empty string ends them.
  for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
    if (!IsDataDirEntry(entry)) {
      block.append(entry).push_back('\0');
    }
  }
  FreeEnvironmentStringsA(strings);
  if (dataDir) {
    block.append(kDataDirVariable).append("=").append(*dataDir).push_back('\0');
  }
  // This extra NUL is the empty string that ends the block.
  block.push_back('\0');
  return block;
}

std::map<std::string, std::optional<std::string>> FieldsOf(const std::vector<std::string>& lines) {
  std::map<std::string, std::optional<std::string>> fields;
  for (const std::string& line : lines) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      fields[line] = std::nullopt;
    } else {
      // "argText=a=b" gives the value "a=b". A name that comes again overwrites the earlier value,
      // so repeated names can be told apart only in the lines.
      fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return fields;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  // Text after the last newline is dropped: "a\nb" gives just "a".
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

}  // namespace

ProbeOutput RunProbe(const ProbeStart& start) {
  ProbeOutput output;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd;
  Handle writeEnd;
  if (!CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inheritable, 0)) {
    return output;
  }
  // Of the two pipe ends the child is to inherit the write end alone.
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = writeEnd.Get();
  startup.hStdError = writeEnd.Get();
  // CreateProcessA wants a command line it may write to, so it gets a copy.
  std::string commandLine = start.commandLine;
  std::string environment = EnvironmentBlock(start.dataDirVariable);
  PROCESS_INFORMATION process{};
  const BOOL created =
      CreateProcessA(start.application.empty() ? nullptr : start.application.c_str(),
                     commandLine.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                     start.currentDirectory.empty() ? nullptr : start.currentDirectory.c_str(),
                     &startup, &process);
  // This process's own write end must go before the read loop. While it stays open the pipe never
  // reports its end, and the loop would not finish.
  writeEnd.Close();
  if (!created) {
    return output;
  }
  const Handle processHandle(process.hProcess);
  const Handle threadHandle(process.hThread);

  std::string text;
  char chunk[4096];
  DWORD got = 0;
  // Reading comes before the wait, since a child with more output than the pipe holds would block
  // and never exit.
  while (ReadFile(readEnd.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
    text.append(chunk, got);
  }
  WaitForSingleObject(processHandle.Get(), kProbeTimeoutMs);
  GetExitCodeProcess(processHandle.Get(), &output.exitCode);
  output.lines = SplitLines(text);
  output.fields = FieldsOf(output.lines);
  return output;
}

std::string ProgramBesideTest(const char* fileName) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return DirectoryOf(std::string(path, length)) + fileName;
}

std::string DirectoryOf(const std::string& path) {
  // Without a separator find_last_of gives npos, npos + 1 wraps to 0, and the result is empty.
  // "C:\\t\\a.exe" gives "C:\\t\\".
  return path.substr(0, path.find_last_of("\\/:") + 1);
}
