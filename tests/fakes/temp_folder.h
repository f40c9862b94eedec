/*
 * Creates a uniquely named folder under the system temp directory for one test and removes it,
 * with everything inside, on destruction. TempGameFolder also makes it the working directory and
 * the executable folder, and restores both afterwards.
 */
#pragma once
// Fresh folders for tests: a plain one, and one that also plays the game's executable folder
// (and working directory).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "settings/paths.h"

namespace sl::testing {

class TempFolder {
 public:
  TempFolder() {
    // Test programs run in parallel: the process id keeps their folders apart.
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = getpid();
#endif
    // Shared by every TempFolder in the process; names already on disk, such as a crashed run's
    // with a reused process id, are skipped.
    static int counter = 0;
    do {
      path_ = std::filesystem::temp_directory_path() /
              ("stereoloom-test-" + std::to_string(process) + "-" + std::to_string(counter++));
    } while (std::filesystem::exists(path_));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string Path() const { return path_.string(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  void Write(const std::string& name, const std::string& text) const {
    // Binary mode writes line endings byte for byte, and an existing file is replaced.
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
  std::string Read(const std::string& name) const {
    // A missing file reads as an empty string.
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path path_;
};

class TempGameFolder : public TempFolder {
 public:
  TempGameFolder() {
    previousDirectory_ = std::filesystem::current_path();
    std::filesystem::current_path(path());
    SetExecutableFolderForTesting(Path());
  }
  ~TempGameFolder() {
    // Runs before TempFolder's destructor, so the working directory leaves the folder before the
    // folder is removed.
    SetExecutableFolderForTesting("");
    std::filesystem::current_path(previousDirectory_);
  }

 private:
  std::filesystem::path previousDirectory_;
};

}  // namespace sl::testing
