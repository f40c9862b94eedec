/*
 * Gives each test a fresh folder under the system temp directory, created in the constructor and
 * deleted with everything in it by the destructor, with helpers to write, read and check files in
 * it by name. Copying is deleted, so no second object can remove the same folder.
 */
#pragma once
// A fresh folder under the system temp folder, removed with everything in it at the end.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <string>

namespace sl::testing {

class TempFolder {
 public:
  TempFolder() {
    static int counter = 0;
    auto base = std::filesystem::temp_directory_path();
    // The name joins a counter shared by every TempFolder in the process with the low bits of this
    // object's address. A name that already exists moves on to the next counter value.
    do {
      path_ = base / ("stereoloom_settings_test_" + std::to_string(++counter) + "_" +
                      std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFF));
    } while (std::filesystem::exists(path_));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Path() const { return path_.string(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  void Write(const std::string& name, const std::string& bytes) const {
    // Binary mode writes the bytes as given, so CR LF stays CR LF, and any file of that name is
    // replaced.
    std::ofstream out(path_ / name, std::ios::binary);
    out << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

}  // namespace sl::testing
