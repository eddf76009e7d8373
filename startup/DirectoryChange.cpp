#include "DirectoryChange.h"

#include <direct.h>

#include <cctype>
#include <cstring>

#include "HeapText.h"

namespace {
constexpr int kFirstDrive = 1;  // A:
constexpr int kLastDrive = 26;  // Z:
constexpr std::size_t kDriveRootLength = 3;

// A first character that names no drive fails here rather than in the
// runtime, which may treat an out-of-range drive as an invalid parameter.
bool ChangeDrive(char letter) {
  const int drive = std::toupper(static_cast<unsigned char>(letter)) - 64;
  if (drive < kFirstDrive || drive > kLastDrive) {
    return false;
  }
  return _chdrive(drive) == 0;
}
}  // namespace

int ChangeDriveAndDirectory(const char* dir, bool stopOnDriveFailure) {
  if (dir == nullptr || *dir == '\0') {
    return 0;
  }
  if (!ChangeDrive(dir[0]) && stopOnDriveFailure) {
    return 0;
  }
  // A copy as long as the directory itself, so no length is cut off.
  const HeapText path(DuplicateText(dir));
  if (path == nullptr) {
    return 0;
  }
  const std::size_t length = std::strlen(path.get());
  if (length != kDriveRootLength) {
    path.get()[length - 1] = '\0';
  }
  return _chdir(path.get()) == 0 ? 1 : 0;
}
