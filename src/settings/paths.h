#pragma once
// The executable folder: where the settings file, the log and the shader folders live.

#include <string>

namespace sl {

// The process's executable path cut before its last "\" or "/" (no trailing separator).
std::string ExecutableFolder();

// Tests point the library at a folder of their own; an empty text restores the real one.
void SetExecutableFolderForTesting(const std::string& folder);

// Cuts a module path before its last "\" or "/"; a path without either gives "".
std::string FolderOfPath(const std::string& path);

}  // namespace sl
