/*
 * Makes a uniquely named directory for a test, fills it with files on request and deletes the
 * whole tree at the end.
 */
#include "TempDir.h"

#include <windows.h>

#include <atomic>
#include <fstream>

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // Process ids come round again quickly under Wine; the clock tells runs apart.
  do {
    // create_directory returns false for a directory that exists already, and the loop then tries
    // the next counter value.
    path_ = base / ("cmdline-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(GetTickCount64()) + "-" + std::to_string(counter++));
  } while (!std::filesystem::create_directory(path_));
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path file = path_ / name;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(file, std::ios::binary) << bytes;
  return file.string();
}
