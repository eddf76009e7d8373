/*
 * Answers queries from an identity held in memory, which starts with built-in texts and can be
 * overridden once from an INI file. ApplyIni checks that the file can be opened, lists the keys of
 * its section, looks each up in kIniKeys and fetches its value. The changes gather in a copy that
 * replaces identity_ at the very end. Query takes no lock, so ApplyIni must not run beside it.
 */
#include "SimulatedUps.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

struct IniKey {
  const char* name;
  std::string UpsIdentity::*field;  // null for Available
};

constexpr std::array<IniKey, 7> kIniKeys = {{
    {"Model", &UpsIdentity::model},
    {"FirmwareRevision", &UpsIdentity::firmwareRevision},
    {"SerialNumber", &UpsIdentity::serialNumber},
    {"ManufactureDate", &UpsIdentity::manufactureDate},
    {"UpsId", &UpsIdentity::upsId},
    {"BatteryReplacementDate", &UpsIdentity::batteryReplacementDate},
    {"Available", nullptr},
}};

constexpr DWORD kValueCapacity = 1024;
constexpr DWORD kKeyListCapacity = 16384;

// Null means the key is not in the table, which ApplyIni treats as an error.
const IniKey* FindKey(const char* name) {
  for (const IniKey& key : kIniKeys) {
    if (lstrcmpiA(key.name, name) == 0) {
      return &key;
    }
  }
  return nullptr;
}

// 1 for yes, 0 for no, -1 for anything else.
int ParseFlag(const char* text) {
  for (const char* yes : {"1", "TRUE", "YES"}) {
    if (lstrcmpiA(text, yes) == 0) {
      return 1;
    }
  }
  for (const char* no : {"0", "FALSE", "NO"}) {
    if (lstrcmpiA(text, no) == 0) {
      return 0;
    }
  }
  return -1;
}

// GetPrivateProfileStringA looks for a bare file name in the Windows folder, so it
// gets the full path.
bool FullPath(const std::string& path, std::string* full) {
  char buffer[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  // 0 is a failure. When the buffer is too small, the call returns the size it needs, so a result
  // of MAX_PATH or more means the buffer holds no usable path.
  if (length == 0 || length >= MAX_PATH) {
    return false;
  }
  full->assign(buffer, length);
  return true;
}

// Opening the file is the test because GetPrivateProfileStringA does not report a missing file; it
// just returns the default. Sharing for writing lets the test succeed while an editor has the file
// open.
bool IsReadableFile(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(file);
  return true;
}

}  // namespace

SimulatedUps::SimulatedUps() {
  identity_.available = true;
  identity_.model = "SimUPS 1500 RM";
  identity_.firmwareRevision = "UPS 09.3 / ID 18";
  identity_.serialNumber = "SU1524Q07391";
  identity_.manufactureDate = "06/14/2015";
  identity_.upsId = "SIMUPS_01";
  identity_.batteryReplacementDate = "03/02/2023";
}

int SimulatedUps::ApplyIni(const std::string& path, std::string* error) {
  std::string full;
  if (!FullPath(path, &full) || !IsReadableFile(full)) {
    *error = "cannot read INI file '" + path + "'";
    return 0;
  }
  std::vector<char> names(kKeyListCapacity);
  // A null key name asks for the names of all keys in the section. A missing or empty section
  // gives an empty list, so the loop is skipped and the built-in texts stay.
  GetPrivateProfileStringA(kSimulatedUpsSection, nullptr, "", names.data(), kKeyListCapacity,
                           full.c_str());
  // An error at a later key returns without touching identity_, even if earlier keys were fine.
  UpsIdentity changed = identity_;
  // The key list is a run of NUL-terminated names ending with an empty one.
  for (const char* name = names.data(); *name != '\0'; name += std::strlen(name) + 1) {
    const IniKey* key = FindKey(name);
    if (key == nullptr) {
      *error = "unknown key '" + std::string(name) + "' in [UPS] of '" + path + "'";
      return 0;
    }
    char value[kValueCapacity];
    GetPrivateProfileStringA(kSimulatedUpsSection, name, "", value, kValueCapacity, full.c_str());
    if (key->field != nullptr) {
      changed.*key->field = value;
      continue;
    }
    // An empty value matches none of the words, so "Available=" is refused, unlike an empty text
    // key.
    const int flag = ParseFlag(value);
    if (flag < 0) {
      *error = "Available in '" + path + "' must be 1, 0, TRUE, FALSE, YES or NO";
      return 0;
    }
    changed.available = flag == 1;
  }
  identity_ = std::move(changed);
  return 1;
}

QueryResult SimulatedUps::Query() {
  if (!identity_.available) {
    return QueryResult::Failure(SourceError::NoData, "simulated UPS set to not available");
  }
  return QueryResult::Success(identity_);
}
