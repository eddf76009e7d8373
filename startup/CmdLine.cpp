/*
 * Gathers the process's start-up directories and turns command text into OnOption calls. SetUp
 * fixes the start directory first, since the module directory falls back to it and the data
 * directory to the module directory, then parses what follows the program name. Parse and the
 * response files share ParseAtDepth, which picks a token's kind from its first character and then
 * calls OnOption or opens the named file one level deeper. The char* fields are malloc'ed copies
 * owned by the object.
 */
#include "CmdLine.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "AtomHandOver.h"
#include "DirectoryChange.h"
#include "HeapText.h"
#include "ProcessTexts.h"
#include "ResponseFile.h"
#include "TextCompare.h"
#include "Tokenizer.h"

namespace {

constexpr char kDataDirVariable[] = "KALDOR_DATA_DIR";
constexpr std::size_t kDriveRootLength = 3;

bool EndsWith(const char* text, char c) {
  const std::size_t length = std::strlen(text);
  return length > 0 && text[length - 1] == c;
}

// A directory given without its final backslash gets one.
char* DirectoryWithBackslash(const char* dir) {
  return EndsWith(dir, '\\') ? DuplicateText(dir) : JoinTexts(dir, "\\");
}

const char* LastSeparator(const char* path) {
  const char* last = nullptr;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\' || *c == ':') {
      last = c;
    }
  }
  return last;
}

char* CopyPrefix(const char* text, std::size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    return nullptr;
  }
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

enum class TokenKind { Option, ResponseFile, PlainWord };

TokenKind Classify(char first) {
  if (first == '/' || first == '-') {
    return TokenKind::Option;
  }
  return first == '@' ? TokenKind::ResponseFile : TokenKind::PlainWord;
}

}  // namespace

// Each owned text starts null because StoreCopy and the destructor free whatever is there.
// dataDirValid starts at 1; the set-up clears it only when a named data directory cannot be
// entered.
CmdLine::CmdLine(int parse)
    : nameGiven(0),
      nValue(nullptr),
      lValue(nullptr),
      rValue(nullptr),
      moduleDir(nullptr),
      startDir(nullptr),
      sValue(nullptr),
      uidValue(nullptr),
      argText(nullptr),
      initFlag(0),
      mnValue(nullptr),
      gnValue(nullptr),
      dataDir(nullptr),
      dataDirValid(1),
      currentToken(nullptr),
      stopFlag(0),
      responseFileError(0) {
  if (parse != 0) {
    SetUp();
  }
}

CmdLine::~CmdLine() {
  for (char* text : {nValue, lValue, rValue, moduleDir, startDir, sValue, uidValue, argText,
                     mnValue, gnValue, dataDir}) {
    std::free(text);
  }
}

// The old text is freed before the copy is made, so text must not point into the field it
// replaces.
void CmdLine::StoreCopy(char*& field, const char* text) {
  std::free(field);
  field = DuplicateText(text);
}

void CmdLine::SetUp() {
  SetUpStartDir();
  const HeapText commandText = AnsiCommandText();
  HeapText modulePath = ModulePathText();
  // An atom text, when there is one, replaces the command line as a whole, program name included.
  const HeapText atomText = HandedOverText(commandText ? commandText.get() : "");
  const char* text = atomText ? atomText.get() : (commandText ? commandText.get() : "");
  SetUpModuleDir(modulePath.get());
  modulePath.reset();
  SetUpDataDir();

  // The program name ends at the first blank; quotation marks around it do not count.
  const char* space = std::strchr(text, ' ');
  const char* rest = space != nullptr ? space : text + std::strlen(text);
  StoreCopy(argText, rest);
  Parse(rest);
}

void CmdLine::SetUpStartDir() {
  const HeapText currentDir = CurrentDirectoryText();
  const char* start = currentDir ? currentDir.get() : "";
  std::free(startDir);
  startDir = std::strlen(start) == kDriveRootLength ? DuplicateText(start) : JoinTexts(start, "\\");
}

void CmdLine::SetUpModuleDir(const char* modulePath) {
  const char* separator = modulePath != nullptr ? LastSeparator(modulePath) : nullptr;
  if (separator == nullptr) {
    StoreCopy(moduleDir, startDir);
    return;
  }
  std::free(moduleDir);
  // For "C:\app\x.exe" the separator is at 6, so 7 characters are kept: "C:\app\".
  moduleDir = CopyPrefix(modulePath, static_cast<std::size_t>(separator - modulePath) + 1);
}

void CmdLine::SetUpDataDir() {
  const char* named = std::getenv(kDataDirVariable);
  // An empty value names no directory; it counts as not set.
  if (named == nullptr || *named == '\0') {
    StoreCopy(dataDir, moduleDir);
    return;
  }
  std::free(dataDir);
  dataDir = DirectoryWithBackslash(named);
  // Entering the directory is the test of it. The step back below runs on failure too, because the
  // drive may have changed before the directory was refused.
  if (ChangeToDataDir() == 0) {
    dataDirValid = 0;
  }
  ChangeToStartDir();
}

void CmdLine::Parse(const char* text) {
  ParseAtDepth(text, 0);
}

void CmdLine::ParseAtDepth(const char* text, int depth) {
  // No token is longer than the text it comes from.
  const HeapText token(static_cast<char*>(std::malloc(std::strlen(text) + 1)));
  if (token == nullptr) {
    return;
  }
  // A derived OnOption may parse further text; its own token stays current after that.
  const char* const outerToken = currentToken;
  const char* p = text;
  // The flag is not reset here, so an OnOption that sets it also ends the texts whose "@" tokens
  // led to this one.
  while (stopFlag == 0 && *p != '\0') {
    if (IsWhiteSpace(*p)) {
      ++p;
      continue;
    }
    currentToken = p;
    const TokenKind kind = Classify(*p);
    if (kind != TokenKind::PlainWord) {
      ++p;
    }
    p = ReadToken(p, kind == TokenKind::Option, token.get());
    switch (kind) {
      case TokenKind::Option: {
        // The first colon splits: "/NDP:C:\data" gives key "NDP" and value "C:\data". Both point
        // into the token buffer, which the next token overwrites, so OnOption must copy what it
        // keeps.
        char* colon = std::strchr(token.get(), ':');
        if (colon == nullptr) {
          OnOption(token.get(), nullptr);
        } else {
          *colon = '\0';
          OnOption(token.get(), colon + 1);
        }
        break;
      }
      case TokenKind::ResponseFile:
        ParseResponseFile(token.get(), depth);
        break;
      case TokenKind::PlainWord:
        OnOption("", token.get());
        break;
    }
  }
  currentToken = outerToken;
}

void CmdLine::ParseResponseFile(const char* name, int depth) {
  // Files that name themselves, directly or through others, stop here.
  if (depth >= kMaxResponseFileDepth) {
    responseFileError = 1;
    return;
  }
  ResponseFile file;
  if (!file.Load(name)) {
    responseFileError = 1;
    return;
  }
  ParseAtDepth(file.Text(), depth + 1);
}

void CmdLine::OnOption(const char* key, const char* value) {
  // A later option replaces an earlier one. "/N:" stores an empty text and sets nameGiven, while
  // "/N" has a null value and changes neither.
  if (value != nullptr) {
    struct ValueOption {
      const char* key;
      char* CmdLine::*field;
    };
    static const ValueOption kValueOptions[] = {
        {"N", &CmdLine::nValue},   {"L", &CmdLine::lValue},     {"R", &CmdLine::rValue},
        {"S", &CmdLine::sValue},   {"UID", &CmdLine::uidValue}, {"MN", &CmdLine::mnValue},
        {"GN", &CmdLine::gnValue}, {"NDP", &CmdLine::dataDir},
    };
    for (const ValueOption& option : kValueOptions) {
      if (SameTextIgnoringCase(key, option.key)) {
        if (option.field == &CmdLine::nValue) {
          nameGiven = 1;
        }
        StoreCopy(this->*option.field, value);
        break;
      }
    }
  }
  // Outside the value test, so "/INIT" and "/INIT:x" both count.
  if (SameTextIgnoringCase(key, "INIT")) {
    initFlag = 1;
  }
}

// A failed drive change is passed over, so a network path, which starts with no drive letter, can
// still be entered.
void CmdLine::ChangeToStartDir() {
  ChangeDriveAndDirectory(startDir, false);
}

void CmdLine::ChangeToModuleDir() {
  ChangeDriveAndDirectory(moduleDir, false);
}

int CmdLine::ChangeToDataDir() {
  return ChangeDriveAndDirectory(dataDir, true);
}
