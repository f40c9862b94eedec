#pragma once
// The executable folder: where the settings file, the log and the shader folders live.
// Paths are UTF-8 inside the library; every Windows call that takes one gets it as UTF-16
// through the helpers below, so a game under any folder name finds its files.

#include <cstdio>
#include <string>

namespace sl {

// The process's executable path cut before its last "\" or "/" (no trailing separator).
std::string ExecutableFolder();

// Tests point the library at a folder of their own; an empty text restores the real one.
void SetExecutableFolderForTesting(const std::string& folder);

// Cuts a module path before its last "\" or "/"; a path without either gives "".
std::string FolderOfPath(const std::string& path);

// UTF-8 text as UTF-16, each malformed byte as U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
// UTF-16 text as UTF-8, each unpaired surrogate as U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

// fopen and remove for a UTF-8 path (_wfopen and _wremove on Windows).
std::FILE* OpenFile(const std::string& path, const char* mode);
bool RemoveFile(const std::string& path);

}  // namespace sl
