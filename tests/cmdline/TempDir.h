#pragma once

#include <filesystem>
#include <string>

// A fresh directory under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The directory's path as an ANSI text, without a final backslash.
  std::string Text() const { return path_.string(); }

  // Writes bytes (taken as they are, NULs included) to a file in the directory
  // and returns the file's full path.
  std::string WriteFile(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};
