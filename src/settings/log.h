#pragma once
// "Stereoloom.log" in the executable folder: one line per message, opened and closed for each,
// written only in developer mode.

#include <string>

namespace sl {

#if defined(__GNUC__)
#define SL_PRINTF_FORMAT(a, b) __attribute__((format(printf, a, b)))
#else
#define SL_PRINTF_FORMAT(a, b)
#endif

void WriteLog(const char* format, ...) SL_PRINTF_FORMAT(1, 2);
void BeginLog();

// "<executable folder>/Stereoloom.log".
const char* LogFileName();
std::string LogFilePath();

// Appends one line to the log whatever DevMode says (the settings reader's parse-error line,
// written before any setting is known).
void AppendLogLineUnconditionally(const char* text);

inline constexpr const char* kVersion = "12.3";

}  // namespace sl
