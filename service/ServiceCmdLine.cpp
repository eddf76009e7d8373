/*
 * Checks and stores the service's own options while the base class walks the command line.
 * OnOption receives one token at a time, passes CmdLine's keys down and either stores a value in
 * settings_ or records an error text. An error does not stop the parsing, so one run can report
 * several. Errors adds the checks that depend on the complete command line, so it is meant to be
 * called after parsing.
 */
#include "ServiceCmdLine.h"
#include "TextCompare.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::array<const char*, 9> kCmdLineKeys = {"N",  "L",  "R",   "S",   "UID",
                                                     "MN", "GN", "NDP", "INIT"};

// Ignores case, as the comparisons with the service's own keys do.
bool IsCmdLineKey(const char* key) {
  for (const char* name : kCmdLineKeys) {
    if (SameTextIgnoringCase(key, name)) {
      return true;
    }
  }
  return false;
}

// Whole seconds, decimal digits only, at most kMaxCacheSeconds.
bool ParseSeconds(const char* text, uint32_t* seconds) {
  // Without this test an empty text would pass the loop and count as 0.
  if (*text == '\0') {
    return false;
  }
  uint32_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return false;
    }
    value = value * 10 + static_cast<uint32_t>(*c - '0');
    // Testing after each digit also rules out overflow: value is at most 3600 before the next
    // step, so it cannot exceed 36009. "3601" runs through 3, 36 and 360 and is refused at 3601.
    if (value > kMaxCacheSeconds) {
      return false;
    }
  }
  *seconds = value;
  return true;
}

}  // namespace

// The base gets 0 so that it does not parse in its own constructor, where virtual calls would not
// reach this class's OnOption and settings_ and errors_ would not exist yet. In this body both are
// ready.
ServiceCmdLine::ServiceCmdLine(int parse) : CmdLine(0) {
  if (parse != 0) {
    SetUp();
  }
}

std::string ServiceCmdLine::TokenText(const char* key, const char* value) const {
  // currentToken points at the token's '/' or '-' while OnOption runs.
  const char lead = currentToken != nullptr && *currentToken == '-' ? '-' : '/';
  std::string text = lead + std::string(key);
  // Null and empty differ: key NAME gives "/NAME" with a null value and "/NAME:" with an empty
  // one.
  if (value != nullptr) {
    text += ':';
    text += value;
  }
  return text;
}

void ServiceCmdLine::OnOption(const char* key, const char* value) {
  // An empty key marks a plain word, which then arrives in value.
  if (*key == '\0') {
    Fail("unexpected word \"" + std::string(value) + "\" (options begin with / or -)");
    return;
  }
  if (std::strcmp(key, "?") == 0) {
    helpRequested_ = true;
    return;
  }
  if (IsCmdLineKey(key)) {
    CmdLine::OnOption(key, value);
    return;
  }
  // Tested before the value, so that an unknown key without a value is reported as unknown and not
  // as lacking a value.
  const bool known = SameTextIgnoringCase(key, "NAME") || SameTextIgnoringCase(key, "INI") ||
                     SameTextIgnoringCase(key, "NUT") || SameTextIgnoringCase(key, "CACHE");
  if (!known) {
    Fail("unknown option " + TokenText(key, value) + " (see /?)");
    return;
  }
  if (value == nullptr) {
    Fail("option " + TokenText(key, value) + " needs a value: " + TokenText(key, "..."));
    return;
  }
  if (SameTextIgnoringCase(key, "NAME")) {
    if (*value == '\0') {
      Fail("option " + TokenText(key, value) + " has an empty node name");
      return;
    }
    settings_.nodeName = value;
  } else if (SameTextIgnoringCase(key, "INI")) {
    if (*value == '\0') {
      Fail("option " + TokenText(key, value) + " has an empty file name");
      return;
    }
    settings_.iniPath = value;
    iniGiven_ = true;
  } else if (SameTextIgnoringCase(key, "NUT")) {
    NutAddress address;
    if (ParseNutAddress(value, &address) == 0) {
      Fail("option " + TokenText(key, value) +
           " is not a NUT address of the form upsname@host[:port]");
      return;
    }
    // Stored only after the address has parsed, so a bad one leaves the settings as they were.
    // When an option is repeated, the last good value wins.
    settings_.nutAddress = address;
    settings_.useNut = true;
  } else {
    uint32_t seconds = 0;
    if (!ParseSeconds(value, &seconds)) {
      Fail("option " + TokenText(key, value) + " is not a whole number of seconds from 0 to " +
           std::to_string(kMaxCacheSeconds));
      return;
    }
    settings_.cacheSeconds = seconds;
  }
}

std::vector<std::string> ServiceCmdLine::Errors() const {
  // Works on a copy, so repeated calls do not pile up the closing checks in errors_.
  std::vector<std::string> all = errors_;
  if (responseFileError != 0) {
    all.push_back("an @ response file cannot be opened");
  }
  if (iniGiven_ && settings_.useNut) {
    all.push_back("/INI and /NUT exclude each other (the INI file sets up the simulated UPS)");
  }
  return all;
}

// Defaults, limits and exit codes are written out here as plain text; changing a constant such as
// kMaxCacheSeconds or kExitNotRegistered means changing this text too.
const char* ServiceUsageText() {
  return "Usage: UpsInfoService [/NAME:<node>] [/INI:<path> | /NUT:<upsname@host[:port]>]\n"
         "                      [/CACHE:<seconds>] [@<response file>] [/?]\n"
         "\n"
         "Answers UPS identification requests (code 0x5001) as the messaging node <node>.\n"
         "  /NAME:<node>      node name to register (default UPSInfo)\n"
         "  /INI:<path>       simulated UPS (the default source) with texts from the [UPS]\n"
         "                    section of this INI file: Model, FirmwareRevision,\n"
         "                    SerialNumber, ManufactureDate, UpsId, BatteryReplacementDate,\n"
         "                    Available (FALSE: no data)\n"
         "  /NUT:<upsname@host[:port]>\n"
         "                    ask this NUT server instead (port 3493 by default; connect and\n"
         "                    read take 2 s at most together)\n"
         "  /CACHE:<seconds>  give an answer again for this long without asking the source\n"
         "                    (default 5, 0 to 3600; a failure at most 1 s)\n"
         "  /?                this text\n"
         "Options begin with / or -; a value holding / or - goes in quotes, e.g.\n"
         "/NUT:\"ups@nut-server\". Stop the service with Ctrl+C or Ctrl+Break.\n"
         "\n"
         "Exit codes: 0 stopped cleanly (or /?), 2 option error, 3 node name taken or\n"
         "registration failed.\n";
}
