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

// Every text the library writes here (and every setting name it reads) is the system's own,
// word for word: players compare logs, fixers' notes quote them, and the tests match them. A
// few look like slips and are deliberate; do not correct them: "Crated DX9 Shared Resources &
// Handles", the space before "!" in lines such as "Regenerating the context !", and the setting
// names "DepthMapLiniarisation", "ShaderSwapIsContinous" and "ShaderPairSwapIsContinous".
void WriteLog(const char* format, ...) SL_PRINTF_FORMAT(1, 2);
void BeginLog();

// "<executable folder>/Stereoloom.log".
const char* LogFileName();
std::string LogFilePath();

// Appends one line to the log whatever DevMode says (the settings reader's parse-error line,
// written before any setting is known).
void AppendLogLineUnconditionally(const char* text);

}  // namespace sl
