#pragma once

#include "HeapText.h"

// The text of one "@" response file, ready to parse: line feeds, carriage
// returns and tabs are blanks, and the text ends at its first NUL byte.
class ResponseFile {
 public:
  // Returns false when the file cannot be opened. A file that cannot be read
  // (or reads short) gives the bytes that were read.
  bool Load(const char* name);

  const char* Text() const { return text_ ? text_.get() : ""; }

 private:
  HeapText text_;
};
