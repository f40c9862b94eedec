/*
 * Checks that the sample Stereoloom.ini in the source tree and the kSettingsKeys table agree.
 * DocumentedKeys scans the sample line by line, tracking the current section and the comment notes
 * directly above each key. Disagreements matches each shown key to a table row through
 * MatchSettingsKey, compares the defaults the sample states with the row's through the Ini text
 * readers, and then reports rows the sample never shows. Tests run this on the real sample and on
 * copies altered in known ways. They also check that the loaders ask only for table keys and that
 * numbered patterns match only within their counts.
 */
#include "settings/settings_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "unit/settings/game_folder.h"
#include "unit/settings/settings_key_lookups.h"

namespace sl {
namespace {

// A key the sample shows: set ("Key=Value") or as a commented-out example (";Key=Value").
struct DocumentedKey {
  std::string section, name, value;
  bool example = false;
  // Filled from notes such as "(key missing: 0; no file: 100)" in the comment lines gathered above
  // the key; empty when there is no such note.
  std::string keyMissingNote, noFileNote;  // "(key missing: ...)", "(no file: ...)" above it
  // One-based line in the sample, used in the "documented but never read" message.
  int line = 0;
};

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Only spaces and tabs are trimmed, so "  60 \t" gives "60" and an all-blank text gives "".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The text after `label` up to the next ";" or ")" in the notes; empty when there is none.
std::string Note(const std::string& notes, const std::string& label) {
  // With notes "(key missing: 0; no file: 100)", the label "(key missing: " gives "0" and "no
  // file: " gives "100". When neither ";" nor ")" follows, find_first_of returns npos and substr
  // takes the rest of the notes.
  const size_t at = notes.find(label);
  if (at == std::string::npos) return "";
  const size_t from = at + label.size();
  return Trim(notes.substr(from, notes.find_first_of(";)", from) - from));
}

std::vector<DocumentedKey> DocumentedKeys(const std::string& sample) {
  std::vector<DocumentedKey> keys;
  std::string section, notes;
  std::istringstream in(sample);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // ";" directly before a section or key line makes it an example; "; " starts prose.
    const bool example = !line.empty() && line[0] == ';';
    const std::string body = example ? line.substr(1) : line;
    const size_t close = body.find(']');
    size_t end = 0;
    while (end < body.size() && IsNameCharacter(body[end])) ++end;
    // A section line resets the notes so a note can never carry from one section's key to the next
    // section.
    if (!body.empty() && body[0] == '[' && close != std::string::npos) {
      section = body.substr(1, close - 1);
      notes.clear();
    } else if (end > 0 && body.find('=', end) == body.find_first_not_of(" \t", end)) {
      // The value is everything after that "=", trimmed, and the notes are consumed by this key
      // only.
      keys.push_back({section, body.substr(0, end), Trim(body.substr(body.find('=', end) + 1)), example,
                      Note(notes, "(key missing: "), Note(notes, "no file: "), number});
      notes.clear();
    } else if (example || (!line.empty() && line[0] == '#')) {
      notes += line + "\n";
    } else {
      notes.clear();
    }
  }
  return keys;
}

// Two values, as written in the file, read the same for a key of this type.
bool SameValue(SettingType type, const std::string& a, const std::string& b) {
  switch (type) {
    case SettingType::kBoolean:
      return IniTextToBoolean(a, false) == IniTextToBoolean(b, false) &&
             IniTextToBoolean(a, true) == IniTextToBoolean(b, true);
    case SettingType::kInteger: return IniTextToInteger(a, -12345) == IniTextToInteger(b, -12345);
    case SettingType::kReal: return IniTextToReal(a, -12345.0f) == IniTextToReal(b, -12345.0f);
    default: return a == b;  // choices are searched case-sensitively
  }
}

// Gives "[General] DevMode", the form the expected drift messages search for.
std::string Name(const SettingsKey& key) { return std::string("[") + key.section + "] " + key.name; }

// Where the sample and the table disagree, one line each.
std::vector<std::string> Disagreements(const std::string& sample) {
  std::vector<std::string> found;
  const std::vector<DocumentedKey> documented = DocumentedKeys(sample);
  std::vector<const SettingsKey*> rows;
  for (const DocumentedKey& d : documented) {
    const SettingsKey* key = MatchSettingsKey(d.section, d.name);
    // A null is kept too, so rows lines up with the documented keys for the pass over the table.
    rows.push_back(key);
    if (!key) {
      found.push_back("line " + std::to_string(d.line) + ": [" + d.section + "] " + d.name +
                      " is documented but never read");
      continue;
    }
    // A key with one place and a plain value: the sample shows what a missing key reads as, or
    // says it; likewise without a file.
    if (d.example || key->count != 0 || key->type == SettingType::kText) continue;
    // A "key missing" note overrides the written value, since the shown value can differ from what
    // an absent key reads as; for example Separation's note says 0.
    const std::string keyMissing = d.keyMissingNote.empty() ? d.value : d.keyMissingNote;
    if (!SameValue(key->type, keyMissing, key->keyMissing))
      found.push_back(Name(*key) + ": the sample says a missing key reads as \"" + keyMissing + "\", the reader \"" +
                      key->keyMissing + "\"");
    // Without its own note the no-file value is taken to match the key-missing one, and it is
    // compared only for rows that carry a noFile value.
    const std::string noFile = d.noFileNote.empty() ? keyMissing : d.noFileNote;
    if (key->noFile && !SameValue(key->type, noFile, key->noFile))
      found.push_back(Name(*key) + ": the sample says \"" + noFile + "\" without a file, the reader \"" +
                      key->noFile + "\"");
  }
  // Each table row that no documented key matched is reported as read but not shown in the sample.
  for (const SettingsKey& key : kSettingsKeys) {
    bool shown = false;
    for (const SettingsKey* row : rows) shown |= row == &key;
    if (!shown) found.push_back(Name(key) + " is read but not documented");
  }
  return found;
}

std::string Sample() {
  std::ifstream in(std::string(SL_SOURCE_DIR) + "/Stereoloom.ini", std::ios::binary);
  // EXPECT rather than ASSERT because ASSERT_* cannot be used in a function returning a value; the
  // empty-sample ASSERT in the caller stops the test instead.
  EXPECT_TRUE(in.good());
  // Read in binary and passed through WithLineFeeds, so line splitting sees no carriage returns.
  return testing::WithLineFeeds(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST(SettingsKeys, TheSampleDocumentsEveryKeyReadAndNothingElse) {
  const std::string sample = Sample();
  ASSERT_FALSE(sample.empty());
  // Comparing against an empty vector prints every disagreement at once when the check fails.
  EXPECT_EQ(Disagreements(sample), std::vector<std::string>{});
}

// The check itself: each way the sample can drift from the readers is caught.
TEST(SettingsKeys, ADriftingSampleIsCaught) {
  struct Case {
    const char* what;
    const char* find;
    const char* replace;
    const char* expected;
  } cases[] = {
      {"a key removed", "\nDevMode=false\n", "\n", "[General] DevMode is read but not documented"},
      {"an example removed", "\n;ProgId=-1\n", "\n", "[Stereo_Custom_Params_#] ProgId is read but not documented"},
      {"a key that nothing reads", "\nDevMode=false\n", "\nDevMode=false\nEnableDevMode=true\n",
       "[General] EnableDevMode is documented but never read"},
      {"a key in the wrong section", "\nLegacyMode=false\n", "\n[General]\nLegacyMode=false\n[Legacy_OpenGL_Calls]\n",
       "[General] LegacyMode is documented but never read"},
      {"a wrong default", "\nFrameLimit=59.0\n", "\nFrameLimit=60\n",
       "[Global_3D_Settings] FrameLimit: the sample says a missing key reads as \"60\", the reader \"59.0\""},
      {"a wrong no-file note", "(key missing: 0; no file: 100)", "(key missing: 0; no file: 90)",
       "[Global_3D_Settings] Separation: the sample says \"90\" without a file, the reader \"100\""},
  };
  const std::string sample = Sample();
  for (const Case& c : cases) {
    std::string drifted = sample;
    // Only the first occurrence is replaced. The ASSERT fails the test when the sample no longer
    // holds the text, which would otherwise leave the case checking nothing.
    const size_t at = drifted.find(c.find);
    ASSERT_NE(at, std::string::npos) << c.what;
    drifted.replace(at, std::strlen(c.find), c.replace);
    const std::vector<std::string> found = Disagreements(drifted);
    bool caught = false;
    // The expected line need only be among the messages, as one change can also cause others.
    for (const std::string& line : found) caught |= line.find(c.expected) != std::string::npos;
    EXPECT_TRUE(caught) << c.what << ": expected \"" << c.expected << "\"";
  }
}

// The settings reader and the key-binding reader ask for the table's keys and no others.
TEST(SettingsKeys, TheReadersReadTheTableAndNothingElse) {
  // For both binding families, the file holds every settings key and every key of one binding
  // section, and the recorder notes each name the loaders ask for during Load.
  for (int family : {0, 1}) {
    std::string text = testing::IniOfEveryKey(SettingsReader::kSettings) +
                       testing::IniOfEveryKey(SettingsReader::kKeyBindings, family);
    // The second family, [Depth3D_Key_N], goes with 3DPostEffect.
    const std::string off = "3DPostEffect=false";
    // The Depth3D family is read only when 3DPostEffect is on, so the flag is switched for family
    // 1.
    if (family == 1) text.replace(text.find(off), off.size(), "3DPostEffect=true");
    testing::GameFolder folder(&text);
    testing::LookupRecorder recorder;
    const WrapperSettings s = folder.Load();
    EXPECT_EQ(s.KeyBindings.size(), 1u) << family;
    EXPECT_EQ(recorder.OutsideTheTable(), std::vector<std::string>{}) << family;
    EXPECT_EQ(recorder.NotRead(SettingsReader::kSettings), std::vector<std::string>{}) << family;
    EXPECT_EQ(recorder.NotRead(SettingsReader::kKeyBindings), std::vector<std::string>{}) << family;
  }
}

TEST(SettingsKeys, RowsAreWellFormed) {
  for (const SettingsKey& key : kSettingsKeys) {
    const bool record = key.reader == SettingsReader::kSettings;
    // Only rows for the settings reader carry a fill function and must carry a no-file value,
    // since only they fill the record.
    EXPECT_EQ(key.fill != nullptr, record) << key.name;
    if (record) {
      EXPECT_NE(key.noFile, nullptr) << key.name;
    }
    const bool numbered = std::strchr(key.section, '#') || std::strchr(key.name, '#');
    // A "#" in the section or name must come with a positive count, and a count with a "#", so a
    // row is either a single place or a numbered pattern.
    EXPECT_EQ(numbered, key.count > 0) << key.name;
    // Each key is one row: no two rows match the same place.
    EXPECT_EQ(MatchSettingsKey(SettingsKeySection(key, 1), SettingsKeyName(key, 1)), &key) << key.name;
  }
}

// Numbers must fall from 1 to the row's count with no leading zero: VertexInjectionPoint takes 10
// but not 11, 0 or 01. Matching ignores case, and a name matches only in its own section.
TEST(SettingsKeys, PatternsMatchNumbersWithinTheirCount) {
  struct Case {
    const char* section;
    const char* name;
    const char* row;  // null: no row
  } cases[] = {
      {"Shader_Stereo_Injection", "VertexInjectionPoint10", "VertexInjectionPoint#"},
      {"shader_stereo_injection", "vertexinjectionpoint3", "VertexInjectionPoint#"},
      {"Shader_Stereo_Injection", "VertexInjectionPoint11", nullptr},
      {"Shader_Stereo_Injection", "VertexInjectionPoint0", nullptr},
      {"Shader_Stereo_Injection", "VertexInjectionPoint01", nullptr},
      {"Shader_Stereo_Injection", "UniformInjection5", nullptr},
      {"Rar3A_Key_99", "Key", "Key"},
      {"Depth3D_Key_1", "Description", "Description"},
      {"Rar3A_Key_100", "Key", nullptr},
      {"Stereo_Custom_Params_100", "x", "x"},
      {"Stereo_Custom_Params_101", "x", nullptr},
      {"Global_3D_Settings", "Separation", "Separation"},
      {"General", "Separation", nullptr},
      {"General", "EnableDevMode", nullptr},
  };
  for (const Case& c : cases) {
    const SettingsKey* key = MatchSettingsKey(c.section, c.name);
    if (!c.row) {
      EXPECT_EQ(key, nullptr) << c.section << " " << c.name;
    } else {
      ASSERT_NE(key, nullptr) << c.section << " " << c.name;
      EXPECT_STREQ(key->name, c.row);
    }
  }
}

}  // namespace
}  // namespace sl
