#pragma once
// A fresh folder that plays the game's executable folder (and working directory) for a test.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/paths.h"

namespace sl::testing {

class TempGameFolder {
 public:
  TempGameFolder() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("stereoloom-test-" + std::to_string(counter++) + "-" + std::to_string(std::rand()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    previousDirectory_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    SetExecutableFolderForTesting(path_.string());
  }
  ~TempGameFolder() {
    SetExecutableFolderForTesting("");
    std::filesystem::current_path(previousDirectory_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previousDirectory_;
};

}  // namespace sl::testing
