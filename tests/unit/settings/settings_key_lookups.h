#pragma once
// Holds a reader of the settings file to the table of settings keys: a file that gives every key
// of the reader's rows, and a recorder of every key the reader asks for.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "settings/ini_reader.h"
#include "settings/settings_keys.h"

namespace sl::testing {

// Every row of `reader` with '#' as 1, in family `alternative` of its section: the key bindings'
// first section gets a Key, so the reader goes on to read the rest of it.
inline std::string IniOfEveryKey(SettingsReader reader, int alternative = 0) {
  std::string text;
  for (const SettingsKey& key : kSettingsKeys) {
    if (key.reader != reader) continue;
    const bool bindingKey = reader == SettingsReader::kKeyBindings && std::string(key.name) == "Key";
    text += "[" + SettingsKeySection(key, 1, alternative) + "]\n" + SettingsKeyName(key, 1) + "=" +
            (bindingKey ? "F1" : key.keyMissing) + "\n";
  }
  return text;
}

class LookupRecorder {
 public:
  LookupRecorder() {
    Seen().clear();
    SetIniLookupObserverForTesting(&Record);
  }
  ~LookupRecorder() { SetIniLookupObserverForTesting(nullptr); }

  // Lookups that no row describes.
  std::vector<std::string> OutsideTheTable() const {
    std::vector<std::string> out;
    for (const auto& [section, name] : Seen())
      if (!MatchSettingsKey(section, name)) out.push_back("[" + section + "] " + name);
    return out;
  }
  // Rows of `reader` that were never asked for.
  std::vector<std::string> NotRead(SettingsReader reader) const {
    std::vector<std::string> out;
    for (const SettingsKey& key : kSettingsKeys) {
      if (key.reader != reader) continue;
      bool read = false;
      for (const auto& [section, name] : Seen()) read |= MatchSettingsKey(section, name) == &key;
      if (!read) out.push_back(std::string("[") + key.section + "] " + key.name);
    }
    return out;
  }

 private:
  static std::set<std::pair<std::string, std::string>>& Seen() {
    static std::set<std::pair<std::string, std::string>> seen;
    return seen;
  }
  static void Record(std::string_view section, std::string_view name) {
    Seen().emplace(std::string(section), std::string(name));
  }
};

}  // namespace sl::testing
