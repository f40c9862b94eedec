#pragma once
// A game folder of its own for settings tests, filled from the fixtures in tests/data/settings.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "settings/paths.h"
#include "settings/settings.h"
#include "fakes/temp_folder.h"

namespace sl::testing {

// The fixture's bytes as they stand (CR LF kept).
inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(SL_SOURCE_DIR) + "/tests/data/settings/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string WithLineFeeds(std::string text) {
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
  return text;
}

// A game folder of its own holding the given settings text (no file for nullptr).
class GameFolder {
 public:
  explicit GameFolder(const std::string* settings_text) {
    if (settings_text) folder_.Write("Stereoloom.ini", *settings_text);
    SetExecutableFolderForTesting(folder_.Path());
  }
  ~GameFolder() { SetExecutableFolderForTesting(""); }

  // Loads into a record that holds leftovers, so every field must be set by the load.
  WrapperSettings Load() {
    WrapperSettings record;
    record.DevMode = true;
    record.ActiveHoldKey = 7;
    record.RenderMode = 42;
    record.SettingsText = "stale";
    record.KeyBindings.resize(3);
    record.DescribedBindingCount = 3;
    EXPECT_EQ(LoadSettings(&record), &record);
    return record;
  }

  TempFolder folder_;
};

}  // namespace sl::testing
