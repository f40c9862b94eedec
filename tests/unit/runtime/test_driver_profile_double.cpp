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
  unsigned gpuSupport = 0;
  std::vector<std::string> apps;
  std::map<unsigned, std::string> current, predefined;  // by setting id
};

std::vector<SavedProfile> ParseStore(const std::string& text) {
  std::vector<SavedProfile> profiles;
  std::istringstream in(text);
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

std::string Decimal(unsigned value) { return std::to_string(value); }

// The stereo block as the double stores it, with the setting's ProfileConvergence.
std::map<unsigned, std::string> StereoBlock(int profileConvergence, const std::string& comment) {
  return {{0x701EB457, Decimal(0x2241AB21)}, {0x708DB8C5, Decimal(static_cast<unsigned>(profileConvergence))},
          {0x7051E5F5, "1.0"},               {0x704D456E, comment},
          {0x709ADADC, "Depth3D Enabled"},   {0x709ADADA, Decimal(0x3F630FC1)},
          {0x709ADADB, Decimal(0x37F58357)}};
}

const char* const kRated = "Stereoloom Rated - v.12.3";

std::vector<unsigned>* sleeps = nullptr;

class DriverProfileDouble : public ::testing::Test {
 protected:
  void SetUp() override {
    statePath = folder.File("nvapi_state.txt");
    savedProfileSystem = DriverProfileSystem();
    DriverProfileSystem().moduleFileName = [](char16_t* buffer, uint32_t size) -> uint32_t {
      const std::u16string path = u"C:\\Games\\Deep Space\\Game.EXE";
      if (size <= path.size()) return size;
      buffer[path.copy(buffer, path.size())] = 0;
      return static_cast<uint32_t>(path.size());
    };
    sleeps = &slept;
    DriverProfileSystem().sleep = [](uint32_t ms) { sleeps->push_back(ms); };
    settings.DevMode = true;
    settings.ProfileTextValue = 1.0f;
    SetGlobalSettings(&settings);
  }
  void TearDown() override {
    ResetNvApi();
    ResetDriverProfileForTesting();
    DriverProfileSystem() = savedProfileSystem;
    SetGlobalSettings(nullptr);
    SetEnvironmentVariableA("STEREOLOOM_NVAPI_DOUBLE_STATE", nullptr);
    sleeps = nullptr;
  }

  // The driver as the machine has it before the game starts.
  void Driver(const std::string& state) {
    std::ofstream(statePath, std::ios::binary) << state;
    SetEnvironmentVariableA("STEREOLOOM_NVAPI_DOUBLE_STATE", statePath.c_str());
  }
  // One start of the game: a new process loads the driver and runs the step.
  void StartGame() {
    ResetNvApi();
    ResetDriverProfileForTesting();
    folder.Write("Stereoloom.log", "");
    SetupDriverProfile();
  }
  std::vector<SavedProfile> Store() const {
    std::ifstream in(statePath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return ParseStore(text.str());
  }
  const SavedProfile* Find(const std::string& name) const {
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
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // Profiles that list the game.
  std::vector<std::string> Holders() const {
    std::vector<std::string> names;
    for (const SavedProfile& p : Store())
      if (std::find(p.apps.begin(), p.apps.end(), "game.exe") != p.apps.end()) names.push_back(p.name);
    return names;
  }

  testing::TempGameFolder folder;
  std::string statePath;
  WrapperSettings settings;
  ProfileSystem savedProfileSystem{};
  std::vector<unsigned> slept;
};

const std::string kOtherGame = "profile=Other Game\nprofile.gpuSupport=1\napp=other.exe\n";
const std::string kOneSetting =
    "<ProfileSetting>\n  <SettingID>0x1033DCD3</SettingID>\n  <SettingValue>4</SettingValue>\n</ProfileSetting>\n";

TEST_F(DriverProfileDouble, NoProfileHoldsTheGameSoOneIsCreatedAndTheNextStartUpdatesIt) {
  Driver(kOtherGame);
  folder.Write("GameProfile.3dcfg", kOneSetting);
  settings.ProfileConvergence = 2;
  StartGame();
  EXPECT_EQ(DriverProfileExeName(), "game.exe");
  EXPECT_TRUE(Logged("Nvidia Profile exe name: game.exe"));
  EXPECT_TRUE(Logged("Existing profile not found for game.exe application! Attempting to generate one..."));
  EXPECT_TRUE(Logged("Created NVIDIA Profile: game.exe-Stereoloom"));
  EXPECT_TRUE(Logged("Setting Successfully imported from GameProfile.3dcfg"));
  EXPECT_EQ(Holders(), std::vector<std::string>{"game.exe-Stereoloom"});
  const SavedProfile* created = Find("game.exe-Stereoloom");
  ASSERT_NE(created, nullptr);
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
    if (std::string(row.holder) != "Deep Space") EXPECT_EQ(Find(row.holder), nullptr);
  }
}

TEST_F(DriverProfileDouble, AProfileListingTheGameWithoutTheGeForceBitDoesNotHoldIt) {
  Driver("profile=Workstation\nprofile.gpuSupport=2\napp=game.exe\n");
  StartGame();
  EXPECT_FALSE(Logged("Found NVIDIA existing Profile: Workstation"));
  EXPECT_TRUE(Logged("Existing profile not found for game.exe application! Attempting to generate one..."));
  // The driver refuses a second profile for the same executable.
  EXPECT_TRUE(Logged("Could not generate profile for game.exe application! 3D Vision will be disabled..."));
  ASSERT_NE(Find("Workstation"), nullptr);
  EXPECT_TRUE(Find("Workstation")->current.empty());
  EXPECT_EQ(Find("game.exe-Stereoloom"), nullptr);
}

TEST_F(DriverProfileDouble, ARefusedSettingStopsTheLaterWritesAndNamesEachUnsentId) {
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
    SetGlobalSettings(LoadSettings(&loaded));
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
  Driver(kOtherGame + "fail.NvAPI_DRS_LoadSettings=-1\n");
  StartGame();
  EXPECT_TRUE(Logged(" NVAPI error: NVAPI_ERROR"));
  EXPECT_TRUE(Logged("Could not generate profile for game.exe application! 3D Vision will be disabled..."));
  std::ifstream in(statePath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("calls.NvAPI_DRS_SaveSettings="), std::string::npos) << text.str();
  ASSERT_NE(Find("Other Game"), nullptr);
  EXPECT_TRUE(Holders().empty());
}

TEST_F(DriverProfileDouble, WithoutTheDriversSettingsStoreEveryFailureIsLoggedAndTheStepEnds) {
  Driver("missing=NvAPI_DRS_CreateSession,NvAPI_DRS_LoadSettings,NvAPI_DRS_EnumProfiles\n");
  StartGame();
  EXPECT_TRUE(Logged(" NVAPI error: NVAPI_NO_IMPLEMENTATION"));
  EXPECT_TRUE(Logged("Could not generate profile for game.exe application! 3D Vision will be disabled..."));
  EXPECT_TRUE(Store().empty());
}

}  // namespace
}  // namespace sl
