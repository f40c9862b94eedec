// The double's driver settings store. A session holds its own copy of the store from
// LoadSettings on; SaveSettings makes that copy the persistent store (and the file's), and a
// session destroyed unsaved loses its changes, as with the real driver. A save without a load
// is refused.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "double_state.h"

namespace sl::nvapi_double {
namespace {

// Session handles are kSessionHandles plus a serial that starts at 1, so a null handle or the bare
// base gives no session. Any larger value is looked up by its offset, so 0x20000002 means serial
// 2, and the lookup fails if no live session has that serial.
Session* SessionOf(State& state, NvDRSSessionHandle handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value <= kSessionHandles) return nullptr;
  auto it = state.sessions.find(static_cast<NvU32>(value - kSessionHandles));
  return it == state.sessions.end() ? nullptr : &it->second;
}

// Uid 3 gives handle 0x10000003. The handle depends only on the uid, so a profile has the same
// handle in every session that loaded it.
NvDRSProfileHandle HandleOf(const Profile& profile) {
  return reinterpret_cast<NvDRSProfileHandle>(kProfileHandles + profile.uid);
}

// Searches only this session's copy, so a profile deleted here, or created in another session that
// has not saved, is not found.
Profile* ProfileOf(Session& session, NvDRSProfileHandle handle) {
  for (Profile& profile : session.store.profiles) {
    if (HandleOf(profile) == handle) return &profile;
  }
  return nullptr;
}

// The frame of every call on a session (and a profile of it): -8 for an unknown session or
// profile handle, -163 for the global profile, which this store does not hold.
NvAPI_Status OnSession(const char* operation, NvDRSSessionHandle handle,
                       const std::function<NvAPI_Status(State&, Session&)>& body,
                       const NvU32* failureKey = nullptr) {
  // needsInitialize is true, so every store call returns NVAPI_API_NOT_INITIALIZED while no
  // Initialize is outstanding. body runs only for a live session.
  return Run(operation, true, [&](State& state) {
    Session* session = SessionOf(state, handle);
    return session ? body(state, *session) : NVAPI_INVALID_HANDLE;
  }, failureKey);
}

NvAPI_Status OnProfile(const char* operation, NvDRSSessionHandle sessionHandle, NvDRSProfileHandle handle,
                       const std::function<NvAPI_Status(State&, Session&, Profile&)>& body,
                       const NvU32* failureKey = nullptr) {
  return OnSession(operation, sessionHandle, [&](State& state, Session& session) {
    // Checked before the lookup, so the global profile handle gets NVAPI_PROFILE_NOT_FOUND rather
    // than an invalid-handle status.
    if (handle == NVAPI_DRS_GLOBAL_PROFILE) return NVAPI_PROFILE_NOT_FOUND;
    Profile* profile = ProfileOf(session, handle);
    return profile ? body(state, session, *profile) : NVAPI_INVALID_HANDLE;
  }, failureKey);
}

// Compares byte by byte, ignoring case, so "Game.EXE" matches "game.exe". The unsigned char casts
// keep bytes above 127 from reaching tolower as negative values.
bool SameFileName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// {0x0a, 0xff} gives "0a ff". The four-byte buffer holds a space, two digits and the terminator.
std::string HexBytes(const NvU8* data, NvU32 length) {
  std::string text;
  char byte[4];
  for (NvU32 i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, i ? " %02x" : "%02x", data[i]);
    text += byte;
  }
  return text;
}

// strtoul skips whitespace before each number, so "0a ff" gives two bytes. Parsing stops at the
// first text with no hex digit or after NVAPI_BINARY_DATA_MAX bytes, and an empty value gives
// length 0.
void ParseHexBytes(const std::string& text, NVDRS_BINARY_SETTING& out) {
  out.valueLength = 0;
  const char* p = text.c_str();
  char* end = nullptr;
  while (out.valueLength < NVAPI_BINARY_DATA_MAX) {
    unsigned long value = std::strtoul(p, &end, 16);
    if (end == p) break;
    // Only the low byte of each parsed number is kept.
    out.valueData[out.valueLength++] = static_cast<NvU8>(value);
    p = end;
  }
}

// One value union of a setting record <-> its text in the file.
std::string ValueText(NVDRS_SETTING_TYPE type, const NvU32& word, const NVDRS_BINARY_SETTING& binary,
                      const NvAPI_UnicodeString text) {
  if (type == NVDRS_DWORD_TYPE) return std::to_string(word);
  // valueLength is clamped, so a record that claims more than NVAPI_BINARY_DATA_MAX bytes is read
  // only up to the end of its array.
  if (type == NVDRS_BINARY_TYPE) return HexBytes(binary.valueData, std::min(binary.valueLength, NVAPI_BINARY_DATA_MAX));
  // String and wstring settings both use the UTF-16 field, so both are stored in the file as UTF-8
  // text.
  return FromUnicode(text);
}

void FillValue(NVDRS_SETTING_TYPE type, const std::string& value, NvU32& word, NVDRS_BINARY_SETTING& binary,
               NvAPI_UnicodeString text) {
  // Parses with base 0, like the numbers read elsewhere in the file.
  if (type == NVDRS_DWORD_TYPE) word = static_cast<NvU32>(std::strtoul(value.c_str(), nullptr, 0));
  else if (type == NVDRS_BINARY_TYPE) ParseHexBytes(value, binary);
  else ToUnicode(value, text);
}

void FillSetting(const Setting& setting, NVDRS_SETTING& record) {
  // Zeroing first leaves the predefined fields at 0 when predefinedValid is false, and it clears
  // the unused members of each value union.
  std::memset(&record, 0, sizeof record);
  record.version = NVDRS_SETTING_VER;
  record.settingId = setting.id;
  record.settingType = setting.type;
  record.settingLocation = setting.location;
  record.isCurrentPredefined = setting.currentPredefined;
  record.isPredefinedValid = setting.predefinedValid;
  // The predefined value is filled only when it is marked valid, which matches how SetSetting
  // records it.
  if (setting.predefinedValid) {
    FillValue(setting.type, setting.predefined, record.u32PredefinedValue, record.binaryPredefinedValue,
              record.wszPredefinedValue);
  }
  FillValue(setting.type, setting.current, record.u32CurrentValue, record.binaryCurrentValue, record.wszCurrentValue);
}

void FillApplication(const Application& app, NVDRS_APPLICATION& record) {
  // Zeroing first means every string field ends up terminated and zero-padded by ToUnicode.
  std::memset(&record, 0, sizeof record);
  record.version = NVDRS_APPLICATION_VER;
  record.isPredefined = app.predefined;
  ToUnicode(app.appName, record.appName);
  ToUnicode(app.friendlyName, record.userFriendlyName);
  ToUnicode(app.launcher, record.launcher);
  ToUnicode(app.fileInFolder, record.fileInFolder);
  record.flags = app.flags;
  ToUnicode(app.commandLine, record.commandLine);
}

}  // namespace

// Calls Run directly because there is no session yet. Serials are never reused within a process,
// so a destroyed session's handle stays invalid. The new session is unloaded and holds an empty
// store until LoadSettings.
NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_CreateSession(NvDRSSessionHandle* session) {
  return Run("NvAPI_DRS_CreateSession", true, [&](State& state) {
    if (!session) return NVAPI_INVALID_ARGUMENT;
    NvU32 serial = state.nextSession++;
    state.sessions[serial] = Session{};
    *session = reinterpret_cast<NvDRSSessionHandle>(kSessionHandles + serial);
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_LoadSettings(NvDRSSessionHandle session) {
  return OnSession("NvAPI_DRS_LoadSettings", session, [](State& state, Session& s) {
    // Copies the persistent store, so loading again throws away this session's unsaved changes.
    s.store = state.store;
    s.loaded = true;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_SaveSettings(NvDRSSessionHandle session) {
  return OnSession("NvAPI_DRS_SaveSettings", session, [](State& state, Session& s) {
    // A session that never loaded holds an empty store: saving it would wipe every profile.
    if (!s.loaded) return NVAPI_ERROR;
    // Replaces the persistent store as a whole, so saves from two sessions do not merge and the
    // later save wins. Run then writes the result to the file.
    state.store = s.store;
    ++state.saves;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_DestroySession(NvDRSSessionHandle session) {
  return OnSession("NvAPI_DRS_DestroySession", session, [&](State& state, Session&) {
    // OnSession has already found the session, so the handle is above kSessionHandles and the
    // subtraction gives its serial.
    state.sessions.erase(static_cast<NvU32>(reinterpret_cast<uintptr_t>(session) - kSessionHandles));
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_EnumProfiles(NvDRSSessionHandle session, NvU32 index,
                                                        NvDRSProfileHandle* profile) {
  return OnSession("NvAPI_DRS_EnumProfiles", session, [&](State&, Session& s) {
    if (!profile) return NVAPI_INVALID_ARGUMENT;
    // Profiles are listed in the order of the session's copy: file order, then creation order. An
    // index past the end ends the enumeration.
    if (index >= s.store.profiles.size()) return NVAPI_END_ENUMERATION;
    *profile = HandleOf(s.store.profiles[index]);
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_GetProfileInfo(NvDRSSessionHandle session, NvDRSProfileHandle profile,
                                                          NVDRS_PROFILE* info) {
  return OnProfile("NvAPI_DRS_GetProfileInfo", session, profile, [&](State&, Session&, Profile& p) {
    if (!info) return NVAPI_INVALID_ARGUMENT;
    // The caller must set version. The check comes before any field is written.
    if (info->version != NVDRS_PROFILE_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    ToUnicode(p.name, info->profileName);
    info->gpuSupport = p.gpuSupport;
    info->isPredefined = p.predefined;
    info->numOfApps = static_cast<NvU32>(p.applications.size());
    info->numOfSettings = static_cast<NvU32>(p.settings.size());
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_EnumApplications(NvDRSSessionHandle session, NvDRSProfileHandle profile,
                                                            NvU32 startIndex, NvU32* count,
                                                            NVDRS_APPLICATION* applications) {
  return OnProfile("NvAPI_DRS_EnumApplications", session, profile, [&](State&, Session&, Profile& p) {
    // On entry *count is the caller's capacity; on return it is the number of records written.
    if (!count || !applications || *count == 0) return NVAPI_INVALID_ARGUMENT;
    if (startIndex >= p.applications.size()) return NVAPI_END_ENUMERATION;
    // With 5 applications, startIndex 3 and *count 4, written is 2.
    NvU32 written = std::min<NvU32>(*count, static_cast<NvU32>(p.applications.size()) - startIndex);
    // The versions of all records to be filled are checked before any record is written, so one
    // bad version leaves the whole array untouched.
    for (NvU32 i = 0; i < written; ++i) {
      if (applications[i].version != NVDRS_APPLICATION_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    }
    for (NvU32 i = 0; i < written; ++i) FillApplication(p.applications[startIndex + i], applications[i]);
    *count = written;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_EnumSettings(NvDRSSessionHandle session, NvDRSProfileHandle profile,
                                                        NvU32 startIndex, NvU32* count, NVDRS_SETTING* settings) {
  return OnProfile("NvAPI_DRS_EnumSettings", session, profile, [&](State&, Session&, Profile& p) {
    if (!count || !settings || *count == 0) return NVAPI_INVALID_ARGUMENT;
    if (startIndex >= p.settings.size()) return NVAPI_END_ENUMERATION;
    // The same clamp as in EnumApplications, applied to the profile's settings.
    NvU32 written = std::min<NvU32>(*count, static_cast<NvU32>(p.settings.size()) - startIndex);
    for (NvU32 i = 0; i < written; ++i) {
      if (settings[i].version != NVDRS_SETTING_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    }
    for (NvU32 i = 0; i < written; ++i) FillSetting(p.settings[startIndex + i], settings[i]);
    *count = written;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_CreateProfile(NvDRSSessionHandle session, NVDRS_PROFILE* info,
                                                         NvDRSProfileHandle* profile) {
  return OnSession("NvAPI_DRS_CreateProfile", session, [&](State& state, Session& s) {
    if (!info || !profile) return NVAPI_INVALID_ARGUMENT;
    if (info->version != NVDRS_PROFILE_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    std::string name = FromUnicode(info->profileName);
    // The duplicate check below compares names exactly, so it is case-sensitive, unlike the check
    // on application names.
    if (name.empty()) return NVAPI_PROFILE_NAME_EMPTY;
    for (const Profile& existing : s.store.profiles) {
      if (existing.name == name) return NVAPI_PROFILE_NAME_IN_USE;
    }
    Profile created;
    // The uid comes from the counter in State, so profiles created in different sessions never
    // share a handle.
    created.uid = state.nextProfileUid++;
    created.name = name;
    // gpuSupport comes from drs.newProfileGpuSupport, not from the caller's info.
    created.gpuSupport = state.newProfileGpuSupport;
    s.store.profiles.push_back(created);
    *profile = HandleOf(created);
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_CreateApplication(NvDRSSessionHandle session, NvDRSProfileHandle profile,
                                                             NVDRS_APPLICATION* application) {
  return OnProfile("NvAPI_DRS_CreateApplication", session, profile, [&](State&, Session& s, Profile& p) {
    if (!application) return NVAPI_INVALID_ARGUMENT;
    if (application->version != NVDRS_APPLICATION_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    Application app;
    app.appName = FromUnicode(application->appName);
    // Checks uniqueness across every profile in the session, ignoring case, and fails on the first
    // match.
    if (app.appName.empty()) return NVAPI_INVALID_ARGUMENT;
    for (const Profile& other : s.store.profiles) {
      for (const Application& existing : other.applications) {
        if (SameFileName(existing.appName, app.appName)) return NVAPI_EXECUTABLE_ALREADY_IN_USE;
      }
    }
    app.friendlyName = FromUnicode(application->userFriendlyName);
    app.launcher = FromUnicode(application->launcher);
    app.fileInFolder = FromUnicode(application->fileInFolder);
    app.commandLine = FromUnicode(application->commandLine);
    // isPredefined is not copied, so the stored application's predefined flag stays false.
    app.flags = application->flags;
    p.applications.push_back(app);
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_DeleteProfile(NvDRSSessionHandle session, NvDRSProfileHandle profile) {
  return OnProfile("NvAPI_DRS_DeleteProfile", session, profile, [&](State&, Session& s, Profile& p) {
    // The uid is copied first because p points into the vector that erase rewrites.
    NvU32 uid = p.uid;
    auto& profiles = s.store.profiles;
    profiles.erase(std::remove_if(profiles.begin(), profiles.end(), [&](const Profile& q) { return q.uid == uid; }),
                   profiles.end());
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DRS_SetSetting(NvDRSSessionHandle session, NvDRSProfileHandle profile,
                                                      NVDRS_SETTING* setting) {
  // The id is read before Run so that a failure injected for this setting can be matched. With a
  // null setting no failure key is passed, and only failures for the whole operation apply.
  NvU32 id = setting ? setting->settingId : 0;
  return OnProfile("NvAPI_DRS_SetSetting", session, profile, [&](State&, Session&, Profile& p) {
    if (!setting) return NVAPI_INVALID_ARGUMENT;
    if (setting->version != NVDRS_SETTING_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    NVDRS_SETTING_TYPE type = setting->settingType;
    // Only the four named setting types are accepted.
    if (type != NVDRS_DWORD_TYPE && type != NVDRS_BINARY_TYPE && type != NVDRS_STRING_TYPE &&
        type != NVDRS_WSTRING_TYPE) {
      return NVAPI_INVALID_ARGUMENT;
    }
    // The predefined length is checked only when that value will be stored.
    if (type == NVDRS_BINARY_TYPE && (setting->binaryCurrentValue.valueLength > NVAPI_BINARY_DATA_MAX ||
                                      (setting->isPredefinedValid &&
                                       setting->binaryPredefinedValue.valueLength > NVAPI_BINARY_DATA_MAX))) {
      return NVAPI_SETTING_SIZE_TOO_LARGE;
    }
    Setting stored;
    stored.id = setting->settingId;
    stored.type = type;
    // The location is recorded as the current profile whatever the caller set.
    stored.location = NVDRS_CURRENT_PROFILE_LOCATION;
    stored.currentPredefined = setting->isCurrentPredefined != 0;
    stored.predefinedValid = setting->isPredefinedValid != 0;
    if (stored.predefinedValid) {
      stored.predefined = ValueText(type, setting->u32PredefinedValue, setting->binaryPredefinedValue,
                                    setting->wszPredefinedValue);
    }
    stored.current = ValueText(type, setting->u32CurrentValue, setting->binaryCurrentValue, setting->wszCurrentValue);
    // A setting with the same id is replaced as a whole; otherwise the new one is appended, so
    // each id appears at most once in a profile.
    auto existing = std::find_if(p.settings.begin(), p.settings.end(),
                                 [&](const Setting& s) { return s.id == stored.id; });
    if (existing != p.settings.end()) *existing = stored;
    else p.settings.push_back(stored);
    return NVAPI_OK;
  }, setting ? &id : nullptr);
}

}  // namespace sl::nvapi_double
