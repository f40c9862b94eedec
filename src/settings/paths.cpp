/*
 * Finds the executable folder, or a test override, and converts between UTF-8 and UTF-16. On
 * Windows, OpenFile and RemoveFile widen UTF-8 paths through Utf8ToUtf16 before calling the wide C
 * runtime functions.
 */
#include "settings/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <vector>

namespace sl {
namespace {
std::string& FolderOverride() {
  static std::string folder;
  return folder;
}

#ifdef _WIN32
// Copies each char16_t unit into a wchar_t, which carries UTF-16 unchanged on Windows, where
// wchar_t is 16 bits.
std::wstring Wide(const std::string& path) {
  std::u16string text = Utf8ToUtf16(path);
  return std::wstring(text.begin(), text.end());
}
#endif

std::string ExecutablePath() {
#ifdef _WIN32
  // Long enough for long-path executables; a cut-off path (length == size) is no path.
  std::vector<wchar_t> buffer(32768);
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return std::string();
  return Utf16ToUtf8(std::u16string(buffer.data(), buffer.data() + length));
#else
  std::vector<char> buffer(4096);
  // readlink writes no terminator and gives -1 on failure. Only `length` bytes are used, and -1 or
  // 0 yields "".
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
#endif
}
}  // namespace

std::string FolderOfPath(const std::string& path) {
  // Example: "C:\Games\x.exe" gives "C:\Games", and "/x" gives "" because the separator sits at
  // index 0.
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string ExecutableFolder() {
  // An empty override means none, so the override can never make the folder "".
  if (!FolderOverride().empty()) return FolderOverride();
  return FolderOfPath(ExecutablePath());
}

void SetExecutableFolderForTesting(const std::string& folder) { FolderOverride() = folder; }

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char lead = s[i];
    // The lead byte sets the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4,
    // and anything else is 0. Example: "é" is C3 A9, so length 2 and code (0x03 << 6) | 0x29 =
    // 0xE9.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // A sequence cut off by the end of the text is invalid.
    bool valid = length != 0 && i + length <= n;
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (s[i + k] & 0xC0) == 0x80;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are malformed too.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
      valid = false;
    // Only the lead byte is skipped, so the following bytes are examined again. Example: C3 41
    // gives U+FFFD then 'A'.
    if (!valid) {
      out.push_back(u'\xFFFD');
      ++i;
      continue;
    }
    // Example: U+1F600 becomes 0xF600, then the pair 0xD83D, 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    // A high surrogate followed by a low one is combined, and ++i consumes the low unit.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

bool RemoveFile(const std::string& path) {
#ifdef _WIN32
  return _wremove(Wide(path).c_str()) == 0;
#else
  return std::remove(path.c_str()) == 0;
#endif
}

}  // namespace sl
