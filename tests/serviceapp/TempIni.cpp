/*
 * Creates a uniquely named file in the temporary folder, fills it with the given content and
 * deletes it on destruction.
 */
#include "TempIni.h"

#include <windows.h>

#include <cstdio>

TempIni::TempIni(const std::string& content) {
  char folder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  char name[MAX_PATH] = {};
  GetTempFileNameA(folder, "ups", 0, name);
  path_ = name;
  // Binary mode keeps each \r\n of the content as written.
  FILE* file = std::fopen(path_.c_str(), "wb");
  if (file != nullptr) {
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
}

TempIni::~TempIni() {
  DeleteFileA(path_.c_str());
}
