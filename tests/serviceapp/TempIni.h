// An INI file in the temporary folder for the life of the object.
#pragma once

#include <string>

class TempIni {
 public:
  explicit TempIni(const std::string& content);
  ~TempIni();
  TempIni(const TempIni&) = delete;
  TempIni& operator=(const TempIni&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
