/*
 * Builds the security attributes for a pipe and a mutex. Build reads the current user's SID, puts
 * it into an access list written as text, and has Windows turn that text into one descriptor for
 * each of the two. The object owns both descriptors, so pointers to them are no longer valid after
 * another Build, Release or the destructor.
 */
#include "SecurityDescriptors.h"

#include <sddl.h>

#include <string>
#include <vector>

#include "UniqueHandle.h"

namespace {

// Read, write data and attributes, synchronise: enough to connect and send,
// without FILE_CREATE_PIPE_INSTANCE (the same bit as FILE_APPEND_DATA).
constexpr const char* InteractivePipeAce = "(A;;0x0012018B;;;IU)";
// Enough for OpenMutex, which is all SvcNodeExists needs.
constexpr const char* InteractiveMutexAce = "(A;;0x00100000;;;IU)";

std::string CurrentUserSid() {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
    return std::string();
  }
  UniqueHandle token(rawToken);
  DWORD size = 0;
  // This first call is expected to fail; it is made for the size it reports.
  GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  if (size == 0) {
    return std::string();
  }
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) {
    return std::string();
  }
  // The SID pointer leads into buffer, which must therefore live until the text has been made.
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  char* text = nullptr;
  if (!ConvertSidToStringSidA(user->User.Sid, &text)) {
    return std::string();
  }
  std::string sid(text);
  LocalFree(text);
  return sid;
}

// Writes attributes on success only. Windows allocates the descriptor, and Release frees it with
// LocalFree.
int BuildOne(const std::string& sddl, SECURITY_ATTRIBUTES& attributes) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return 0;
  }
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  return 1;
}

}  // namespace

SecurityDescriptors::~SecurityDescriptors() {
  Release();
}

int SecurityDescriptors::Build(bool allowInteractive) {
  Release();
  const std::string sid = CurrentUserSid();
  if (sid.empty()) {
    return 0;
  }
  // A protected DACL: nothing inherited widens it.
  const std::string base = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + sid + ")";
  const std::string pipe = base + (allowInteractive ? InteractivePipeAce : "");
  const std::string mutex = base + (allowInteractive ? InteractiveMutexAce : "");
  // If the second descriptor fails, Release also frees the first, so the caller gets both or
  // neither.
  if (!BuildOne(pipe, pipe_) || !BuildOne(mutex, mutex_)) {
    Release();
    return 0;
  }
  return 1;
}

// Resetting each struct keeps a second call, such as the destructor's after a failed Build, from
// freeing a descriptor twice.
void SecurityDescriptors::Release() {
  for (SECURITY_ATTRIBUTES* attributes : {&pipe_, &mutex_}) {
    if (attributes->lpSecurityDescriptor != nullptr) {
      LocalFree(attributes->lpSecurityDescriptor);
    }
    *attributes = SECURITY_ATTRIBUTES{};
  }
}
