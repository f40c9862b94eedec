#pragma once
// The game's NVIDIA driver profile: found (or created) once per process at attach, marked for
// 3D Vision with a fixed block of stereo settings, and given the extra driver settings of
// "GameProfile.3dcfg" in the game's folder.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "driver/nvapi.h"

namespace sl {

struct ProfileSetting {
  uint32_t SettingID = 0;  // never 0 in the list
  uint32_t SettingValue = 0;
};

struct GameProfileRecord {
  std::string ProfileName;     // empty = absent; kept once set
  std::string ProfileComment;  // empty = absent; kept once set
  std::vector<ProfileSetting> Settings;
};

// The process-wide record ReadGameProfile fills.
GameProfileRecord& GameProfile();

// The file's number rule: a C floating-point number (decimal, with exponent, or hexadecimal
// after "0x"), leading white space skipped, text after it ignored, truncated toward zero to 64
// bits, of which the low 32 are the value. False for no number, infinity, NaN or a value
// outside the 64-bit range.
bool ParseProfileNumber(const std::string& text, uint32_t& value);

// The text of `open` ... `close` on `line` (to the end of the line without `close`); false
// when `open` is not on the line.
bool TagText(const std::string& line, const char* open, const char* close, std::string& text);

// Reads GameProfile.3dcfg's lines from `in` into `profile`: Settings is emptied first,
// ProfileName and ProfileComment change only where a line carries them.
void ParseGameProfile(std::istream& in, GameProfileRecord& profile);

// "<executable folder>/GameProfile.3dcfg".
std::string GameProfilePath();

// The game's executable file name in lower case (empty when the path could not be read).
const std::string& DriverProfileExeName();

void ReadGameProfile();
NvAPI_Status ApplyGameProfileSettings(NvDRSSessionHandle drs, NvDRSProfileHandle profile);
bool ProfileHasExe(NvDRSSessionHandle drs, NvDRSProfileHandle profile);
NvAPI_Status ReplaceRenamedProfile(NvDRSSessionHandle drs, NvDRSProfileHandle profile);
NvAPI_Status AddExeToProfile(NvDRSSessionHandle drs, NvDRSProfileHandle profile);
bool UpdateExeProfile(NvDRSSessionHandle drs, NvDRSProfileHandle profile);
bool CreateExeProfile(NvDRSSessionHandle drs);
// The stereo block; the status of its seventh write.
NvAPI_Status WriteStereoProfileSettings(NvDRSSessionHandle drs, NvDRSProfileHandle profile);

// Once per process, at attach.
void SetupDriverProfile();
// The same, for the attach sequence: no failure leaves it.
void SetUpDriverProfile();

// The process calls the profile step makes; Windows fills it with the real ones, tests with
// fakes.
struct ProfileSystem {
  // GetModuleFileNameW of the executable into `buffer`; the length written, 0 on failure.
  uint32_t (*moduleFileName)(char16_t* buffer, uint32_t size);
  void (*sleep)(uint32_t milliseconds);
};
ProfileSystem& DriverProfileSystem();

inline constexpr NvU32 k3DVisionFlagSetting = 0x701EB457;
inline constexpr NvU32 k3DVisionFlagValue = 0x2241AB21;
inline constexpr uint32_t kRenamedProfileWaitMs = 3000;

// Back to the state at load: no executable name, an empty GameProfile.
void ResetDriverProfileForTesting();

}  // namespace sl
