/*
 * Reads a whole response file into one heap buffer and turns its line breaks and tabs into blanks
 * for the parser. Load drops the previous text first, so after a failed open Text() is empty.
 */
#include "ResponseFile.h"

#include <windows.h>

#include <cstddef>

namespace {

class ReadOnlyFile {
 public:
  // Other processes are kept from writing while the file is open, so the size found by seeking
  // still fits the read.
  explicit ReadOnlyFile(const char* name) : file_(_lopen(name, OF_READ | OF_SHARE_DENY_WRITE)) {}
  ~ReadOnlyFile() {
    if (IsOpen()) {
      _lclose(file_);
    }
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsOpen() const { return file_ != HFILE_ERROR; }
  HFILE Get() const { return file_; }

 private:
  HFILE file_;
};

void BlankOutLineBreaksAndTabs(char* text) {
  for (char* c = text; *c != '\0'; ++c) {
    if (*c == '\n' || *c == '\r' || *c == '\t') {
      *c = ' ';
    }
  }
}

}  // namespace

bool ResponseFile::Load(const char* name) {
  text_.reset();
  const ReadOnlyFile file(name);
  if (!file.IsOpen()) {
    return false;
  }
  const LONG size = _llseek(file.Get(), 0, FILE_END);
  if (size <= 0) {
    return true;
  }
  text_.reset(static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1)));
  if (text_ == nullptr) {
    return true;
  }
  long got = 0;
  if (_llseek(file.Get(), 0, FILE_BEGIN) == 0) {
    got = _hread(file.Get(), text_.get(), size);
  }
  // Only what was actually read counts.
  text_.get()[got > 0 ? got : 0] = '\0';
  BlankOutLineBreaksAndTabs(text_.get());
  return true;
}
