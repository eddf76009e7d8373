// Who may open a node's pipe and its name mutex: the user who created them,
// SYSTEM and the administrators; with the interactive setting also the
// interactive users, who may then connect and write but not create pipe
// instances of the name (which would let them answer in the node's place).
#pragma once

#include <windows.h>

class SecurityDescriptors {
 public:
  SecurityDescriptors() = default;
  ~SecurityDescriptors();
  SecurityDescriptors(const SecurityDescriptors&) = delete;
  SecurityDescriptors& operator=(const SecurityDescriptors&) = delete;

  // 0 when the user's SID or a descriptor cannot be built.
  int Build(bool allowInteractive);
  void Release();

  SECURITY_ATTRIBUTES* Pipe() { return &pipe_; }
  SECURITY_ATTRIBUTES* Mutex() { return &mutex_; }

 private:
  SECURITY_ATTRIBUTES pipe_{};
  SECURITY_ATTRIBUTES mutex_{};
};
