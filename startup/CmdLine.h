#pragma once

// The start-up context of the process: start, module and data directories, and
// the options taken from the command line, a text handed over in a global atom,
// and "@" response files.
//
// The destructor is deliberately not virtual: OnOption is the only virtual slot,
// and no instance is ever deleted through a base pointer. GCC's non-virtual-dtor
// warning is silenced for this class only; a derived class needs the same.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class CmdLine {
 public:
  // With parse not 0 the set-up runs: directories, command text, atom hand-over,
  // data directory, and every option handed to OnOption. A derived class that
  // wants its own OnOption to see the options constructs the base with 0 and
  // calls SetUp() from its own constructor (virtual calls made inside the base
  // constructor reach only CmdLine::OnOption).
  explicit CmdLine(int parse);
  ~CmdLine();

  CmdLine(const CmdLine&) = delete;
  CmdLine& operator=(const CmdLine&) = delete;

  // Splits text into tokens and hands each on; the text is not changed.
  void Parse(const char* text);

  // key: "" for a plain word; value: null for an option without a colon.
  virtual void OnOption(const char* key, const char* value);

  void ChangeToStartDir();
  void ChangeToModuleDir();
  int ChangeToDataDir();

  int nameGiven;
  char* nValue;
  char* lValue;
  char* rValue;
  char* moduleDir;
  char* startDir;
  char* sValue;
  char* uidValue;
  char* argText;
  int initFlag;
  char* mnValue;
  char* gnValue;
  char* dataDir;
  int dataDirValid;
  const char* currentToken;
  int stopFlag;
  int responseFileError;

  // Response files may name further files; beyond this depth an "@" token is
  // not opened and counts as a file that cannot be opened.
  static constexpr int kMaxResponseFileDepth = 16;

 protected:
  // The set-up that the constructor runs when parse is not 0.
  void SetUp();

  // Releases *field and stores a heap copy of text (null stays null).
  static void StoreCopy(char*& field, const char* text);

 private:
  void ParseAtDepth(const char* text, int depth);
  void ParseResponseFile(const char* name, int depth);
  void SetUpStartDir();
  void SetUpModuleDir(const char* modulePath);
  void SetUpDataDir();
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
