// The driver-profile step against the test double nvapi64.dll and its settings store (run by
// tests/doubles/nvapi/run_with_double.sh). Each case writes the store the driver starts with,
// runs the step as a process start would, and reads the saved store back from the double's file.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver_profile.h"
#include "driver/nvapi.h"
#include "fakes/temp_folder.h"
#include "settings/settings.h"

namespace sl {
namespace {

// One saved profile as the double's file lists it.
struct SavedProfile {
  std::string name;
  // Read with base 0, so both decimal and 0x text are accepted.
  unsigned gpuSupport = 0;
  std::vector<std::string> apps;
  // Setting values stay as the text the store wrote, keyed by numeric id; current and predefined
  // are the two value lines a setting can carry.
  std::map<unsigned, std::string> current, predefined;  // by setting id
};

// Reads the key=value lines of the state file. A profile line opens a new SavedProfile that later
// lines fill, and lines before the first profile or without '=' are skipped. A setting line picks
// the id under which the following setting.current and setting.predefined lines are filed.
// Example: setting=0x10000001 then setting.current=7 gives current[0x10000001] = "7". Keys not
// named here, such as setting.type, are ignored.
std::vector<SavedProfile> ParseStore(const std::string& text) {
  std::vector<SavedProfile> profiles;
  std::istringstream in(text);
  // The id starts at 0 and carries from one profile to the next until another setting line
  // replaces it.
  unsigned setting = 0;
  for (std::string line; std::getline(in, line);) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "profile") profiles.push_back({value});
    if (profiles.empty()) continue;
    SavedProfile& p = profiles.back();
    if (key == "profile.gpuSupport") p.gpuSupport = std::strtoul(value.c_str(), nullptr, 0);
    if (key == "app") p.apps.push_back(value);
    if (key == "setting") setting = std::strtoul(value.c_str(), nullptr, 0);
    if (key == "setting.current") p.current[setting] = value;
    if (key == "setting.predefined") p.predefined[setting] = value;
  }
  return profiles;
}

// The store writes numbers in decimal, so expected values are converted with this before
// comparing.
std::string Decimal(unsigned value) { return std::to_string(value); }

// The stereo block as the double stores it, with the setting's ProfileConvergence.
std::map<unsigned, std::string> StereoBlock(int profileConvergence, const std::string& comment) {
  return {{0x701EB457, Decimal(0x2241AB21)}, {0x708DB8C5, Decimal(static_cast<unsigned>(profileConvergence))},
          {0x7051E5F5, "1.0"},               {0x704D456E, comment},
          {0x709ADADC, "Depth3D Enabled"},   {0x709ADADA, Decimal(0x3F630FC1)},
          {0x709ADADB, Decimal(0x37F58357)}};
}

// The text expected at 0x704D456E when GameProfile.3dcfg has no ProfileComment.
const char* const kRated = "Stereoloom Rated - v.12.3";

// The sleep hook captures nothing, so it appends to the fixture's slept vector through this
// pointer, which SetUp sets and TearDown clears.
std::vector<unsigned>* sleeps = nullptr;

// The executable's path the fake GetModuleFileNameW answers.
std::u16string g_exePath;

class DriverProfileDouble : public ::testing::Test {
 protected:
  void SetUp() override {
    statePath = folder.File("nvapi_state.txt");
    savedProfileSystem = DriverProfileSystem();
    g_exePath = u"C:\\Games\\Deep Space\\Game.EXE";
    // Answers like GetModuleFileNameW. A buffer with room for no more units than the path has gets
    // nothing, and the return equals size, which the step must read as too small. Otherwise the
    // path and a terminator are copied and the path's length is returned. Example: the default
    // path has 28 units, so size 29 returns 28 with buffer[28] = 0, and size 28 returns 28 with
    // nothing written.
    DriverProfileSystem().moduleFileName = [](char16_t* buffer, uint32_t size) -> uint32_t {
      const std::u16string& path = g_exePath;
      if (size <= path.size()) return size;
      buffer[path.copy(buffer, path.size())] = 0;
      return static_cast<uint32_t>(path.size());
    };
    sleeps = &slept;
    // Waits are recorded instead of slept, so a test can check for kRenamedProfileWaitMs without
    // the delay.
    DriverProfileSystem().sleep = [](uint32_t ms) { sleeps->push_back(ms); };
    settings.DevMode = true;
    settings.ProfileTextValue = 1.0f;
    SetGlobalSettings(&settings);
  }
  void TearDown() override {
    // Undoes SetUp so the next test starts with the real hooks, no global settings and no state
    // file variable.
    ResetNvApi();
    ResetDriverProfileForTesting();
    DriverProfileSystem() = savedProfileSystem;
    SetGlobalSettings(nullptr);
    SetEnvironmentVariableA("STEREOLOOM_NVAPI_DOUBLE_STATE", nullptr);
    sleeps = nullptr;
  }

  // The driver as the machine has it before the game starts.
  void Driver(const std::string& state) {
    // Binary mode writes the text exactly, without newline translation. The variable tells the
    // double where to load its store from and where its saves go, so Store reads back this same
    // file.
    std::ofstream(statePath, std::ios::binary) << state;
    SetEnvironmentVariableA("STEREOLOOM_NVAPI_DOUBLE_STATE", statePath.c_str());
  }
  // One start of the game: a new process loads the driver and runs the step.
  void StartGame() {
    // Resetting the API and the step's state makes each call behave like a fresh process, and
    // emptying the log lets Logged see only this start's lines.
    ResetNvApi();
    ResetDriverProfileForTesting();
    folder.Write("Stereoloom.log", "");
    SetupDriverProfile();
  }
  std::vector<SavedProfile> Store() const {
    // The file is read anew on every call, so the result reflects the last save.
    std::ifstream in(statePath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return ParseStore(text.str());
  }
  const SavedProfile* Find(const std::string& name) const {
    // The static vector keeps the found profile alive after return, but every Find rereads into
    // it, so a pointer from one Find must not be used after the next Find.
    static std::vector<SavedProfile> store;
    store = Store();
    auto it = std::find_if(store.begin(), store.end(), [&](const SavedProfile& p) { return p.name == name; });
    return it == store.end() ? nullptr : &*it;
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::istringstream in(folder.Read("Stereoloom.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Logged(const std::string& line) const {
    std::vector<std::string> log = Log();
    // Matches whole lines only, so part of a longer line does not count.
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // Profiles that list the game.
  std::vector<std::string> Holders(const std::string& exe = "game.exe") const {
    std::vector<std::string> names;
    for (const SavedProfile& p : Store())
      if (std::find(p.apps.begin(), p.apps.end(), exe) != p.apps.end()) names.push_back(p.name);
    return names;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const SavedProfile& p : Store()) names.push_back(p.name);
    return names;
  }

  testing::TempGameFolder folder;
  std::string statePath;
  WrapperSettings settings;
  ProfileSystem savedProfileSystem{};
  std::vector<unsigned> slept;
};

// An unrelated profile whose survival shows that the step touches only the game's profiles.
const std::string kOtherGame = "profile=Other Game\nprofile.gpuSupport=1\napp=other.exe\n";
const std::string kOneSetting =
    "<ProfileSetting>\n  <SettingID>0x1033DCD3</SettingID>\n  <SettingValue>4</SettingValue>\n</ProfileSetting>\n";

// First start: no profile lists game.exe, so the step creates one named after the executable with
// a suffix, writes exactly the stereo block plus the file's setting, and keeps Other Game. Second
// start: that profile is found and updated, no other holder appears, and nothing waits.
TEST_F(DriverProfileDouble, NoProfileHoldsTheGameSoOneIsCreatedAndTheNextStartUpdatesIt) {
  Driver(kOtherGame);
  folder.Write("GameProfile.3dcfg", kOneSetting);
  settings.ProfileConvergence = 2;
  StartGame();
  // The hooked path ends in Game.EXE, and the step reports the name in lower case.
  EXPECT_EQ(DriverProfileExeName(), "game.exe");
  EXPECT_TRUE(Logged("Nvidia Profile exe name: game.exe"));
  EXPECT_TRUE(Logged("Existing profile not found for game.exe application! Attempting to generate one..."));
  EXPECT_TRUE(Logged("Created NVIDIA Profile: game.exe-Stereoloom"));
  EXPECT_TRUE(Logged("Setting Successfully imported from GameProfile.3dcfg"));
  EXPECT_EQ(Holders(), std::vector<std::string>{"game.exe-Stereoloom"});
  const SavedProfile* created = Find("game.exe-Stereoloom");
  ASSERT_NE(created, nullptr);
  // ProfileConvergence 2 and no ProfileComment give StereoBlock(2, kRated); the file's one setting
  // is the only extra entry.
  std::map<unsigned, std::string> expected = StereoBlock(2, kRated);
  expected[0x1033DCD3] = "4";
  EXPECT_EQ(created->current, expected);
  EXPECT_EQ(created->predefined.at(0x704D456E), kRated);
  EXPECT_NE(Find("Other Game"), nullptr);

  folder.Write("GameProfile.3dcfg", kOneSetting);
  StartGame();
  for (const char* line : {"Found NVIDIA existing Profile: game.exe-Stereoloom", "Found NVIDIA Profile: game.exe-Stereoloom",
                           "3D Vision Profile value found and is already set!",
                           "Setting Successfully imported from GameProfile.3dcfg",
                           "Game profile existing/updated with the 3D Vision flag !!!"}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  EXPECT_FALSE(Logged("Existing profile not found for game.exe application! Attempting to generate one..."));
  EXPECT_EQ(Holders(), std::vector<std::string>{"game.exe-Stereoloom"});
  EXPECT_TRUE(slept.empty());
}

// ProfileName Deep Space is tested against the profile that lists the game. A different name
// deletes that holder and creates Deep Space after one wait of kRenamedProfileWaitMs. The same
// name keeps and updates the holder with no wait, unless ForceNVProfileLoad is set, which creates
// it again. The holder's extra setting 0x10000001 tells an updated profile from a new one.
TEST_F(DriverProfileDouble, ProfileNameDecidesWhetherTheHoldingProfileIsReplaced) {
  struct Row {
    const char* what;
    std::string holder;  // the profile that lists the game at the start
    bool force;
    bool replaced;
  } rows[] = {
      {"another name: deleted and replaced", "Old Name", false, true},
      {"the same name: kept and updated", "Deep Space", false, false},
      {"the same name with ForceNVProfileLoad: created again", "Deep Space", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // slept and the state file are set for each row, so every row starts from its own driver
    // store.
    slept.clear();
    settings.ForceNVProfileLoad = row.force;
    Driver(kOtherGame + "profile=" + row.holder + "\nprofile.gpuSupport=1\napp=game.exe\n" +
           "setting=0x10000001\nsetting.type=dword\nsetting.current=7\n");
    folder.Write("GameProfile.3dcfg", "<ProfileName>Deep Space</ProfileName>\n" + kOneSetting);
    StartGame();
    EXPECT_EQ(Holders(), std::vector<std::string>{"Deep Space"});
    const SavedProfile* profile = Find("Deep Space");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->current.count(0x10000001), row.replaced ? 0u : 1u) << "a new profile has none of the old settings";
    EXPECT_EQ(profile->current.at(0x1033DCD3), "4");
    EXPECT_EQ(profile->current.at(0x701EB457), Decimal(0x2241AB21));
    EXPECT_EQ(slept, row.replaced ? std::vector<unsigned>{kRenamedProfileWaitMs} : std::vector<unsigned>{});
    EXPECT_EQ(Logged("Setting new NVIDIA Profile: Deep Space"), row.replaced);
    EXPECT_TRUE(Logged("Game profile existing/updated with the 3D Vision flag !!!"));
    // A holder under another name must be gone from the store after its replacement.
    if (std::string(row.holder) != "Deep Space") EXPECT_EQ(Find(row.holder), nullptr);
  }
}

// The only profile listing game.exe has gpuSupport 2 instead of the 1 used elsewhere, so the step
// treats the game as unheld, tries to create its own profile and fails.
TEST_F(DriverProfileDouble, AProfileListingTheGameWithoutTheGeForceBitDoesNotHoldIt) {
  Driver("profile=Workstation\nprofile.gpuSupport=2\napp=game.exe\n");
  StartGame();
  EXPECT_FALSE(Logged("Found NVIDIA existing Profile: Workstation"));
  EXPECT_TRUE(Logged("Existing profile not found for game.exe application! Attempting to generate one..."));
  // The driver refuses a second profile for the same executable.
  EXPECT_TRUE(Logged("Could not generate profile for game.exe application! 3D Vision will be disabled..."));
  ASSERT_NE(Find("Workstation"), nullptr);
  // Workstation is left with no settings written to it.
  EXPECT_TRUE(Find("Workstation")->current.empty());
  EXPECT_EQ(Find("game.exe-Stereoloom"), nullptr);
}

TEST_F(DriverProfileDouble, ARefusedSettingStopsTheLaterWritesAndNamesEachUnsentId) {
  // The fail line makes the double refuse the write of setting id 2. Settings go in file order: 1
  // is saved, 2 is refused and 3 is never sent. Both 2 and 3 are logged, while the stereo block
  // and the save still happen.
  Driver(kOtherGame + "fail.NvAPI_DRS_SetSetting@0x00000002=-160\n");
  folder.Write("GameProfile.3dcfg",
               "<ProfileSetting>\n<SettingID>1</SettingID>\n<SettingValue>10</SettingValue>\n"
               "<ProfileSetting>\n<SettingID>2</SettingID>\n<SettingValue>20</SettingValue>\n"
               "<ProfileSetting>\n<SettingID>3</SettingID>\n<SettingValue>30</SettingValue>\n");
  StartGame();
  EXPECT_TRUE(Logged("ERROR:Cannot Apply Setting 2"));
  EXPECT_TRUE(Logged("ERROR:Cannot Apply Setting 3"));
  EXPECT_FALSE(Logged("ERROR:Cannot Apply Setting 1"));
  EXPECT_TRUE(Logged("Setting Successfully imported from GameProfile.3dcfg")) << "what was written is saved";
  const SavedProfile* created = Find("game.exe-Stereoloom");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->current.count(1), 1u);
  EXPECT_EQ(created->current.count(2), 0u);
  EXPECT_EQ(created->current.count(3), 0u);
  EXPECT_EQ(created->current.at(0x709ADADB), Decimal(0x37F58357)) << "the stereo block is still written";
}

TEST_F(DriverProfileDouble, ConvergenceSettingBecomesTheProfilesWholeNumberAndTheCommentItsText) {
  struct Row {
    const char* convergence;
    const char* comment;  // GameProfile.3dcfg's ProfileComment, or none
    std::string stored, text;
  } rows[] = {{"0.03", nullptr, "0", kRated}, {"2.7", "Fixed by us", "2", "Fixed by us"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.convergence);
    folder.Write("Stereoloom.ini", std::string("[General]\nDevMode=true\n[Global_3D_Settings]\nConvergence=") +
                                       row.convergence + "\n");
    WrapperSettings loaded;
    // loaded lives only inside the loop body, so the fixture's settings are put back before the
    // row ends and loaded is destroyed.
    SetGlobalSettings(LoadSettings(&loaded));
    // An empty store, so the step must create the profile.
    Driver("");
    folder.Write("GameProfile.3dcfg", row.comment ? std::string("<ProfileComment>") + row.comment + "</ProfileComment>\n"
                                                  : std::string("\n"));
    StartGame();
    const SavedProfile* created = Find("game.exe-Stereoloom");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->current.at(0x708DB8C5), row.stored);
    EXPECT_EQ(created->current.at(0x704D456E), row.text);
    EXPECT_EQ(created->predefined.at(0x704D456E), row.text);
    SetGlobalSettings(&settings);
  }
}

// A session that could not load the driver's settings holds none: the step saves nothing from
// it, so every profile the driver had stays.
TEST_F(DriverProfileDouble, SettingsThatDoNotLoadAreNeverSavedOver) {
  // The failing load must stop the step before any save.
  Driver(kOtherGame + "fail.NvAPI_DRS_LoadSettings=-1\n");
  StartGame();
  EXPECT_TRUE(Logged(" NVAPI error: NVAPI_ERROR"));
  EXPECT_TRUE(Logged("Could not generate profile for game.exe application! 3D Vision will be disabled..."));
  std::ifstream in(statePath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The double records the calls it received in the state file, so no such entry means
  // SaveSettings never ran.
  EXPECT_EQ(text.str().find("calls.NvAPI_DRS_SaveSettings="), std::string::npos) << text.str();
  ASSERT_NE(Find("Other Game"), nullptr);
  EXPECT_TRUE(Holders().empty());
}

TEST_F(DriverProfileDouble, WithoutTheDriversSettingsStoreEveryFailureIsLoggedAndTheStepEnds) {
  // The listed functions are absent from the double, so each call reports NVAPI_NO_IMPLEMENTATION
  // and no profile reaches the store.
  Driver("missing=NvAPI_DRS_CreateSession,NvAPI_DRS_LoadSettings,NvAPI_DRS_EnumProfiles\n");
  StartGame();
  EXPECT_TRUE(Logged(" NVAPI error: NVAPI_NO_IMPLEMENTATION"));
  EXPECT_TRUE(Logged("Could not generate profile for game.exe application! 3D Vision will be disabled..."));
  EXPECT_TRUE(Store().empty());
}

// ProfileName names another profile, which does not list the game: the replacement cannot be
// made (the name is taken), so nothing is deleted, nothing waits, and the next start finds the
// same profiles. A refused executable leaves no empty profile behind either.
TEST_F(DriverProfileDouble, AReplacementThatCannotSucceedLeavesTheStoredProfilesAsTheyWere) {
  // The game's holder carries setting 0x10000001 = 7, which must still be there after each start.
  const std::string holder =
      "profile=Old Name\nprofile.gpuSupport=1\napp=game.exe\nsetting=0x10000001\nsetting.type=dword\nsetting.current=7\n";
  // In the first row Deep Space already exists for deep.exe, so creating it fails; in the second
  // the driver refuses to add the executable. Each row runs two starts.
  struct Row {
    const char* what;
    std::string driver;
    std::string step;
  } rows[] = {
      {"ProfileName is another profile's", kOtherGame + holder + "profile=Deep Space\nprofile.gpuSupport=1\napp=deep.exe\n",
       "create"},
      {"the driver refuses the executable", kOtherGame + holder + "fail.NvAPI_DRS_CreateApplication=-1\n",
       "add the executable"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Driver(row.driver);
    // The names are taken once before both starts, so the second start is held to the original
    // store too.
    const std::vector<std::string> before = Names();
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start);
      slept.clear();
      folder.Write("GameProfile.3dcfg", "<ProfileName>Deep Space</ProfileName>\n" + kOneSetting);
      StartGame();
      EXPECT_EQ(Names(), before) << "no profile deleted, none added";
      EXPECT_EQ(Holders(), std::vector<std::string>{"Old Name"});
      const SavedProfile* old = Find("Old Name");
      ASSERT_NE(old, nullptr);
      EXPECT_EQ(old->current.at(0x10000001), "7") << "the player's driver settings stay";
      EXPECT_EQ(old->current.at(0x701EB457), Decimal(0x2241AB21)) << "updated as the game's profile";
      EXPECT_TRUE(slept.empty()) << "start-up does not wait";
      EXPECT_TRUE(Logged("ERROR:Cannot replace NVIDIA Profile Old Name by Deep Space (" + row.step +
                         "): the stored profiles are left as they were"));
      EXPECT_TRUE(Logged("Game profile existing/updated with the 3D Vision flag !!!"));
      const SavedProfile* named = Find("Deep Space");
      // Deep Space, when it exists, must still list only its own executable.
      if (named) EXPECT_EQ(named->apps, std::vector<std::string>{"deep.exe"});
    }
  }
}

// A game whose file is named with letters outside ASCII: the driver gets exactly that name,
// and a UTF-8 GameProfile.3dcfg's name and comment arrive intact.
TEST_F(DriverProfileDouble, NamesOutsideAsciiReachTheDriverIntact) {
  // The last path component must reach the driver as the UTF-8 bytes in exe, and the profile file
  // begins with a UTF-8 byte order mark.
  g_exePath = u"C:\\Spiele\\Sch\u00f6n\\spiel_\u00e9.exe";
  const std::string exe = "spiel_\xC3\xA9.exe", created = exe + "-Stereoloom";
  const std::string name = "Spiel \xC3\xA9t\xC3\xA9", comment = "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93";
  Driver(kOtherGame);
  const std::string file = "\xEF\xBB\xBF<ProfileName>" + name + "</ProfileName>\n<ProfileComment>" + comment +
                           "</ProfileComment>\n" + kOneSetting;
  folder.Write("GameProfile.3dcfg", file);
  StartGame();
  EXPECT_EQ(DriverProfileExeName(), exe);
  EXPECT_TRUE(Logged("Nvidia Profile exe name: " + exe));
  EXPECT_EQ(Holders(exe), std::vector<std::string>{created});
  ASSERT_NE(Find(created), nullptr);
  // First start: no holder exists, so the suffixed profile is created with the comment intact.
  EXPECT_EQ(Find(created)->current.at(0x704D456E), comment);

  // The next start gives the profile ProfileName's name; the one after keeps it.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    slept.clear();
    folder.Write("GameProfile.3dcfg", file);
    StartGame();
    EXPECT_EQ(Holders(exe), std::vector<std::string>{name});
    EXPECT_EQ(Find(created), nullptr);
    ASSERT_NE(Find(name), nullptr);
    EXPECT_EQ(Find(name)->current.at(0x704D456E), comment);
    EXPECT_EQ(Find(name)->predefined.at(0x704D456E), comment);
    // There is one wait on the start that replaces the suffixed profile with the ProfileName one,
    // and none on the start that only updates it.
    EXPECT_EQ(slept.size(), start == 0 ? 1u : 0u);
    EXPECT_TRUE(Logged("Found NVIDIA existing Profile: " + (start == 0 ? created : name)));
    EXPECT_TRUE(Logged("Game profile existing/updated with the 3D Vision flag !!!"));
  }
}

// GameProfile.3dcfg saved as UTF-16 is read; one that is no UTF-8 (a code page's bytes) keeps
// its settings but not its names, so a garbled ProfileName never replaces the game's profile.
TEST_F(DriverProfileDouble, AProfileFileInUtf16IsReadAndOneInACodePageIsNotTakenForNames) {
  const std::string holder = "profile=Mein Spiel\nprofile.gpuSupport=1\napp=game.exe\n";
  // Little-endian UTF-16 with FF FE in front.
  auto utf16 = [](const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
    return bytes;
  };
  // Already named as the file says: kept.
  Driver(holder);
  // The holder already has the name the file gives, so it is kept with no wait, and the comment
  // arrives as UTF-8.
  folder.Write("GameProfile.3dcfg", utf16(u"<ProfileName>Mein Spiel</ProfileName>\r\n<ProfileComment>\u00dcbersetzt</ProfileComment>\r\n"));
  StartGame();
  EXPECT_EQ(Holders(), std::vector<std::string>{"Mein Spiel"});
  EXPECT_EQ(Find("Mein Spiel")->current.at(0x704D456E), "\xC3\x9C" "bersetzt");
  EXPECT_TRUE(slept.empty());

  // The byte E9 before </ is not valid UTF-8, so the names are ignored: the holder keeps its name
  // while the setting still applies.
  folder.Write("GameProfile.3dcfg", "<ProfileName>Mein Spiel \xE9</ProfileName>\n" + kOneSetting);
  StartGame();
  EXPECT_TRUE(Logged("ERROR: GameProfile.3dcfg is not UTF-8 text: its ProfileName and ProfileComment are not used "
                     "(save it as UTF-8)"));
  EXPECT_EQ(Holders(), std::vector<std::string>{"Mein Spiel"}) << "not replaced by a garbled name";
  EXPECT_EQ(Find("Mein Spiel")->current.at(0x1033DCD3), "4") << "the settings are read";
  EXPECT_TRUE(slept.empty());

  // substr(2) drops the two mark bytes, leaving UTF-16 that the step refuses to read.
  folder.Write("GameProfile.3dcfg", utf16(u"<ProfileName>X</ProfileName>").substr(2));
  StartGame();
  EXPECT_TRUE(Logged("ERROR: GameProfile.3dcfg is UTF-16 without a byte order mark: not read (save it as UTF-8)"));
  EXPECT_EQ(Holders(), std::vector<std::string>{"Mein Spiel"});
}

// Started by the test below in a copy of this program named with letters outside ASCII: one
// start of the game with the real GetModuleFileNameW, in the copy's folder.
TEST(DriverProfileChild, DISABLED_OneStart) {
  WrapperSettings settings;
  settings.DevMode = true;
  settings.ProfileTextValue = 1.0f;
  SetGlobalSettings(&settings);
  SetupDriverProfile();
  EXPECT_EQ(DriverProfileExeName(), "spiel_\xC3\xA9.exe");
  SetGlobalSettings(nullptr);
}

TEST_F(DriverProfileDouble, AGameFileNamedOutsideAsciiIsTheProfilesExecutable) {
  // The running test program is copied under a name with é, so the child's module path holds a
  // file name outside ASCII.
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::filesystem::path copy = folder.path() / L"spiel_\u00e9.exe";
  ASSERT_TRUE(CopyFileW(self, copy.wstring().c_str(), FALSE));
  Driver(kOtherGame);
  folder.Write("GameProfile.3dcfg", "\xEF\xBB\xBF<ProfileComment>Gr\xC3\xBC\xC3\x9F" "e</ProfileComment>\n");
  folder.Write("Stereoloom.log", "");
  std::wstring command = L"\"" + copy.wstring() + L"\" --gtest_also_run_disabled_tests --gtest_filter=DriverProfileChild.*";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write to the command line, hence the non-const data(). A null environment
  // hands the child this process's variables, including the state file path Driver set, and the
  // temporary folder becomes its working directory.
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.path().wstring().c_str(),
                             &startup, &process));
  // Waits up to 120000 ms, two minutes, for the child to end.
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
  // Starts at 1 so a failed GetExitCodeProcess counts as a failed child.
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(code, 0u) << "the start in the copy failed";
  // What the child saved is read back here from the shared state file.
  const std::string exe = "spiel_\xC3\xA9.exe";
  EXPECT_EQ(Holders(exe), std::vector<std::string>{exe + "-Stereoloom"});
  ASSERT_NE(Find(exe + "-Stereoloom"), nullptr);
  EXPECT_EQ(Find(exe + "-Stereoloom")->current.at(0x704D456E), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_TRUE(Logged("Nvidia Profile exe name: " + exe));
  EXPECT_TRUE(Logged("Created NVIDIA Profile: " + exe + "-Stereoloom"));
}

}  // namespace
}  // namespace sl
