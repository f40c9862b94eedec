#include "settings/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "settings/paths.h"
#include "settings/settings.h"
#include "settings/version.h"

namespace sl {
namespace {
constexpr size_t kFormatBufferSize = 500000;

void AppendLine(const char* text, size_t length) {
  FILE* file = OpenFile(LogFilePath(), "ab");
  if (!file) return;  // a locked or read-only log loses the message
  std::fwrite(text, 1, length, file);
  std::fputc('\n', file);
  std::fclose(file);
}
}  // namespace

const char* LogFileName() { return "Stereoloom.log"; }

std::string LogFilePath() { return ExecutableFolder() + "/" + LogFileName(); }

void WriteLog(const char* format, ...) {
  const WrapperSettings* settings = GlobalSettings();
  if (!settings || !settings->DevMode) return;
  char small[1024];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(length) < sizeof small) {
    va_end(again);
    AppendLine(small, static_cast<size_t>(length));
    return;
  }
  // Long messages (shader sources, link logs) are cut at 499,999 characters.
  std::vector<char> large(std::min(static_cast<size_t>(length) + 1, kFormatBufferSize));
  std::vsnprintf(large.data(), large.size(), format, again);
  va_end(again);
  AppendLine(large.data(), large.size() - 1);
}

void AppendLogLineUnconditionally(const char* text) {
  std::string line(text);
  AppendLine(line.data(), line.size());
}

void BeginLog() {
  // The working directory, not the executable folder: the two differ when the game is
  // started from elsewhere, and then the old log is kept and appended to.
  RemoveFile(LogFileName());
  WriteLog("%s", "");
  WriteLog("============");
  WriteLog("Welcome to Stereoloom v.%s.", kVersion);
  WriteLog("============");
}

}  // namespace sl
