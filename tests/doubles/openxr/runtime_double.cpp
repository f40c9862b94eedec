// sl_openxr_runtime.dll: an OpenXR runtime double for the headset output's tests. No runtime
// or headset exists on the test machines, so this one stands in for one, loaded by the Khronos
// loader through runtime.json. It behaves as strictly as a real runtime: each call it refuses
// returns the standard XrResult and leaves a "REFUSED" line, so a test can demand none.
//
// Folder: %SL_XR_DOUBLE_DIR% (a Windows path), else this DLL's own folder. It holds
//   xr_control.txt  key=value lines, read again whenever its time or size changes:
//     headset=1             0: xrGetSystem answers XR_ERROR_FORM_FACTOR_UNAVAILABLE
//     opengl=1              0: XR_KHR_opengl_enable is neither listed nor accepted
//     lose_session_after=0  N: the N-th successful xrEndFrame of a session makes it
//                           LOSS_PENDING; each value of N does so once per process (the
//                           values spent are kept in the process environment, since the
//                           loader unloads this DLL with each instance)
//     formats=0x8C43,0x8058 GL internal formats offered, in preference order
//     head_yaw=0            degrees about +Y, positive turns left
//     head_position=0,1.6,0 metres, the head in STAGE space
//     images=1              0: the submitted images are not written
//     records=1             0: only REFUSED and SIMULATED lines are written (for timing)
//   xr_calls.txt   one line per call of interest, "REFUSED <function>: <why> -> <result>" for a
//                  call that broke a rule, "SIMULATED <function>: ..." for a failure the control
//                  file asked for (headset=0, a lost session)
//   xr_layers.txt  per successful xrEndFrame with layers: the frame and one line per layer
//   xr_layer_<left|right|both>.ppm  the latest image of each eye's layer (binary P6)
//
// Spaces: STAGE has its origin on the floor; LOCAL is STAGE raised by 1.6 m (the default eye
// height), same orientation. head_position is the VIEW space in STAGE, so by default VIEW sits
// at LOCAL's origin, 1.6 m above STAGE's.
#include <windows.h>

#include <GL/gl.h>
#include <GL/glext.h>

#define XR_USE_PLATFORM_WIN32
#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "loader_interface.h"
#include "result_names.h"

namespace {

// Every swapchain has this many images, and the acquire index cycles 0, 1, 2, 0.
constexpr uint32_t kImageCount = 3;
// The only system id handed out. SL_SYSTEM refuses any other id, and refuses this one too until
// xrGetSystem has succeeded on the instance.
constexpr XrSystemId kSystemId = 0x51D0;
// Integer division gives 11111111 ns per frame. It is used both as the display-time step and as
// the pacing interval in xrWaitFrame.
constexpr XrDuration kFramePeriod = 1000000000LL / 90;
// xrEndFrame refuses more layers than this, and xrGetSystemProperties reports the same value as
// maxLayerCount.
constexpr uint32_t kMaxLayers = 16;
constexpr int32_t kMaxSwapchainSize = 16384;
// LOCAL's origin sits this high above STAGE's, and it is also the default head height, so by
// default VIEW and LOCAL coincide.
constexpr float kLocalAboveStage = 1.6f;
// Each eye is placed half of this, 0.0315 m, to either side of the head along the head's own x
// axis.
constexpr float kEyeSeparation = 0.063f;

// Every entry point takes this lock, so the object maps, g_control and the record files are
// touched by one thread at a time. xrWaitFrame takes it only after its sleep.
std::mutex g_mutex;

// ---------------------------------------------------------------- names


const char* StructureTypeName(XrStructureType t) {
  // Expands the reflection header's list into one case per structure type. Values outside the list
  // give nullptr, so each caller prints its own fallback.
  switch (t) {
#define SL_CASE(name, value) \
  case name:                 \
    return #name;
    XR_LIST_ENUM_XrStructureType(SL_CASE)
#undef SL_CASE
    default:
      return nullptr;
  }
}

// Short state names for the record lines. Values not listed print as "UNKNOWN".
const char* StateName(XrSessionState s) {
  switch (s) {
    case XR_SESSION_STATE_IDLE: return "IDLE";
    case XR_SESSION_STATE_READY: return "READY";
    case XR_SESSION_STATE_SYNCHRONIZED: return "SYNCHRONIZED";
    case XR_SESSION_STATE_VISIBLE: return "VISIBLE";
    case XR_SESSION_STATE_FOCUSED: return "FOCUSED";
    case XR_SESSION_STATE_STOPPING: return "STOPPING";
    case XR_SESSION_STATE_LOSS_PENDING: return "LOSS_PENDING";
    case XR_SESSION_STATE_EXITING: return "EXITING";
    default: return "UNKNOWN";
  }
}

const char* SpaceName(XrReferenceSpaceType t) {
  switch (t) {
    case XR_REFERENCE_SPACE_TYPE_VIEW: return "VIEW";
    case XR_REFERENCE_SPACE_TYPE_LOCAL: return "LOCAL";
    case XR_REFERENCE_SPACE_TYPE_STAGE: return "STAGE";
    default: return "UNKNOWN";
  }
}

const char* BlendName(XrEnvironmentBlendMode m) {
  switch (m) {
    case XR_ENVIRONMENT_BLEND_MODE_OPAQUE: return "OPAQUE";
    case XR_ENVIRONMENT_BLEND_MODE_ADDITIVE: return "ADDITIVE";
    case XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND: return "ALPHA_BLEND";
    default: return "UNKNOWN";
  }
}

// ---------------------------------------------------------------- folder and records

std::wstring ModuleDir() {
  // Its address lies inside this DLL, so looking up the module by that address finds this DLL and
  // not the executable.
  static const char anchor = 0;
  HMODULE self = nullptr;
  wchar_t path[MAX_PATH + 1] = {};
  // UNCHANGED_REFCOUNT adds no reference, so nothing has to be freed. On failure the records fall
  // back to the current directory.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&anchor), &self))
    return L".";
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut short, and a cut path is not used.
  if (length == 0 || length >= MAX_PATH) return L".";
  std::wstring p(path, length);
  size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : p.substr(0, slash);
}

std::wstring DoubleDir() {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(L"SL_XR_DOUBLE_DIR", buffer, 4096);
  // A result of 0 means the variable is unset or empty. A result of 4096 or more is the size the
  // buffer would need, so the value did not fit and the module folder is used instead.
  if (n == 0 || n >= 4096) return ModuleDir();
  std::wstring dir(buffer, n);
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return dir;
}

// The folder is looked up again on every call, so each record goes to the folder named by the
// environment at that moment.
std::wstring InDir(const wchar_t* name) { return DoubleDir() + L"\\" + name; }

// FILE_APPEND_DATA makes every write land at the current end of the file. OPEN_ALWAYS creates the
// file on first use, and a failed open silently drops the line.
void AppendLine(const wchar_t* fileName, std::string line) {
  line += '\n';
  // One open per line: a test reads the file while the game still runs.
  HANDLE file = CreateFileW(InDir(fileName).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

std::string FormatV(const char* format, va_list args) {
  char buffer[2048];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return std::string();
  // vsnprintf returns the untruncated length, so text longer than the 2048-byte buffer is kept as
  // its first 2047 characters.
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

// Declared ahead so that Layers and Done can test the flag before Control is defined.
bool RecordsOn();  // the control file's records=1

// Writes whatever the records flag says. REFUSED, SIMULATED, CONTROL, loss and texture-leak lines
// all go through here, and those stay in xr_calls.txt even with records=0.
void Call(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = FormatV(format, args);
  va_end(args);
  AppendLine(L"xr_calls.txt", line);
}

// Layer lines go to their own file and, unlike Call, are dropped entirely when records=0.
void Layers(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = FormatV(format, args);
  va_end(args);
  if (RecordsOn()) AppendLine(L"xr_layers.txt", line);
}

// Always recorded, and the result is passed through, so every check can be a single `return
// Refuse(...)`.
XrResult Refuse(const char* function, XrResult result, const char* why, ...) {
  va_list args;
  va_start(args, why);
  std::string reason = FormatV(why, args);
  va_end(args);
  Call("REFUSED %s: %s -> %s", function, reason.c_str(), ResultName(result));
  return result;
}

// A failure the control file asks for (no headset, a lost session) is not the caller's fault:
// it is recorded as "SIMULATED", so "no REFUSED line" still means the caller broke no rule.
XrResult Simulate(const char* function, XrResult result, const char* why, ...) {
  va_list args;
  va_start(args, why);
  std::string reason = FormatV(why, args);
  va_end(args);
  Call("SIMULATED %s: %s -> %s", function, reason.c_str(), ResultName(result));
  return result;
}

// Ordinary outcome lines, suppressed when records=0. Empty details drop the separating space, so
// Done("xrBeginFrame", XR_SUCCESS, "") writes "xrBeginFrame -> XR_SUCCESS".
XrResult Done(const char* function, XrResult result, const char* details, ...) {
  va_list args;
  va_start(args, details);
  std::string text = FormatV(details, args);
  va_end(args);
  if (RecordsOn()) Call("%s%s%s -> %s", function, text.empty() ? "" : " ", text.c_str(), ResultName(result));
  return result;
}

// ---------------------------------------------------------------- control file

struct Control {
  bool headset = true;
  bool opengl = true;
  uint32_t loseSessionAfter = 0;
  // Listed in preference order, so xrEnumerateSwapchainFormats offers the sRGB format first unless
  // the control file says otherwise.
  std::vector<int64_t> formats{GL_SRGB8_ALPHA8, GL_RGBA8};
  float headYaw = 0.0f;
  // The head starts at LOCAL's origin, 1.6 m above the floor.
  XrVector3f headPosition{0.0f, kLocalAboveStage, 0.0f};
  bool images = true;
  bool records = true;  // 0: only REFUSED and SIMULATED lines (the benchmark's runs)
};

// Replaced as a whole by RefreshControl, so a reader always sees one complete parse, never a mix
// of old and new values.
Control g_control;
bool RecordsOn() { return g_control.records; }
// These record the file's existence, write time and size at the last read. RefreshControl compares
// them with the current file to decide whether to parse it again.
bool g_controlRead = false;
bool g_controlExists = false;
FILETIME g_controlTime{};
uint64_t g_controlSize = 0;

// Strips spaces, tabs, CR and LF from both ends. A string of nothing but those characters becomes
// empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Always returns at least one part, each part trimmed: "" gives one empty part, and "a,,b" gives
// "a", "" and "b".
std::vector<std::string> Split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(separator, start);
    parts.push_back(Trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

bool ParseFloat(const std::string& s, float& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The whole string must be consumed and the value finite, so "1.5m", "inf" and "nan" are all
  // refused.
  if (*end != '\0' || !std::isfinite(v)) return false;
  out = static_cast<float>(v);
  return true;
}

bool ParseUnsigned(const std::string& s, uint64_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // Base 0 accepts a 0x prefix for hex and a leading 0 for octal, so "0x10" and "16" both give 16
  // while "010" gives 8.
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  // strtoull would accept "-1" and wrap it to a huge value, so a leading minus sign is refused
  // explicitly.
  if (*end != '\0' || s[0] == '-') return false;
  out = v;
  return true;
}

// Starts from the defaults and lets each line override them, so a later line for the same key
// wins. A refused value keeps whatever the key held before, and each ignored line is reported as a
// CONTROL line.
Control ParseControl(const std::string& text) {
  Control c;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() : end + 1;
    // Blank lines and lines starting with '#' are skipped silently.
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      Call("CONTROL ignored line without '=': %s", line.c_str());
      continue;
    }
    std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    uint64_t u = 0;
    bool ok = true;
    // The four on/off keys accept exactly 0 or 1, so a value like "2" or "yes" is refused.
    if (key == "headset" || key == "opengl" || key == "images" || key == "records") {
      ok = ParseUnsigned(value, u) && u <= 1;
      if (ok)
        (key == "headset" ? c.headset : key == "opengl" ? c.opengl : key == "images" ? c.images : c.records) = u == 1;
    } else if (key == "lose_session_after") {
      ok = ParseUnsigned(value, u) && u <= 0xFFFFFFFFu;
      if (ok) c.loseSessionAfter = static_cast<uint32_t>(u);
    } else if (key == "formats") {
      std::vector<int64_t> formats;
      for (const std::string& f : Split(value, ',')) {
        // A single bad or zero entry refuses the whole list, and `ok` short-circuits the remaining
        // entries. "0x10,x" leaves the previous formats in place.
        ok = ok && ParseUnsigned(f, u) && u > 0 && u <= 0xFFFFFFFFu;
        formats.push_back(static_cast<int64_t>(u));
      }
      if (ok) c.formats = formats;
    } else if (key == "head_yaw") {
      // ParseFloat writes headYaw only when it succeeds, so a bad value leaves the previous yaw.
      ok = ParseFloat(value, c.headYaw);
    } else if (key == "head_position") {
      std::vector<std::string> p = Split(value, ',');
      XrVector3f v{};
      // Exactly three numbers are needed. The temporary is stored only when all three parse, so
      // "0,1" or "0,x,0" changes nothing.
      ok = p.size() == 3 && ParseFloat(p[0], v.x) && ParseFloat(p[1], v.y) && ParseFloat(p[2], v.z);
      if (ok) c.headPosition = v;
    } else {
      // `continue` skips the bad-value report below, so an unknown key yields one line, not two.
      Call("CONTROL ignored unknown key: %s", key.c_str());
      continue;
    }
    if (!ok) Call("CONTROL ignored bad value: %s", line.c_str());
  }
  return c;
}

// Formats are printed in hex, joined by commas, so the CONTROL line can be compared with the
// file's own notation.
std::string ControlSummary(const Control& c) {
  std::string formats;
  for (int64_t f : c.formats) {
    char b[24];
    std::snprintf(b, sizeof b, "%s0x%llX", formats.empty() ? "" : ",", static_cast<unsigned long long>(f));
    formats += b;
  }
  char line[512];
  std::snprintf(line, sizeof line,
                "headset=%d opengl=%d lose_session_after=%u formats=%s head_yaw=%.4f head_position=%.4f,%.4f,%.4f images=%d",
                c.headset, c.opengl, c.loseSessionAfter, formats.c_str(), c.headYaw, c.headPosition.x, c.headPosition.y,
                c.headPosition.z, c.images);
  return line;
}

// Runs at the start of the calls that depend on the control file, so an edit made mid-run takes
// effect from the next such call. Every time a parse happens, a CONTROL line records the result.
void RefreshControl() {
  std::wstring path = InDir(L"xr_control.txt");
  WIN32_FILE_ATTRIBUTE_DATA data{};
  bool exists = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
  uint64_t size = exists ? (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow : 0;
  // A read is skipped only if the file was read before, still exists or still does not, and has
  // the same write time and size.
  if (g_controlRead && exists == g_controlExists &&
      (!exists || (CompareFileTime(&data.ftLastWriteTime, &g_controlTime) == 0 && size == g_controlSize)))
    return;
  std::string text;
  if (exists) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Nothing is marked as read here, so the next call sees a change and tries again.
    if (file == INVALID_HANDLE_VALUE) return;  // being replaced: read it next time
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
  }
  g_controlRead = true;
  g_controlExists = exists;
  g_controlTime = data.ftLastWriteTime;
  g_controlSize = size;
  // With no file, the text is empty and the defaults are restored, so deleting the file undoes
  // every setting.
  g_control = ParseControl(text);
  Call("CONTROL %s%s", exists ? "" : "(no file) ", ControlSummary(g_control).c_str());
}

// The values of lose_session_after already spent, kept in the process environment: the loader
// unloads this DLL when its instance ends, and a recovering game must not be lost forever.
bool LossSpent(uint32_t n) {
  char buffer[1024] = {};
  DWORD length = GetEnvironmentVariableA("SL_XR_DOUBLE_LOSSES_SPENT", buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return false;
  char needle[24];
  // The stored list is comma-wrapped, like ",3,12,", so looking for ",1," finds nothing and 1 is
  // not mistaken for part of 12.
  std::snprintf(needle, sizeof needle, ",%u,", n);
  return std::strstr(buffer, needle) != nullptr;
}

void SpendLoss(uint32_t n) {
  char buffer[1024] = {};
  DWORD length = GetEnvironmentVariableA("SL_XR_DOUBLE_LOSSES_SPENT", buffer, sizeof buffer);
  // An unset variable starts the list as ",", so spending 3 and then 7 gives ",3," and then
  // ",3,7,".
  std::string value = (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : std::string(",");
  value += std::to_string(n) + ",";
  SetEnvironmentVariableA("SL_XR_DOUBLE_LOSSES_SPENT", value.c_str());
}

// Handle numbers go on rising across reloads of the DLL so a stale handle never matches a new one.
uint64_t NextSerial() {
  char buffer[32] = {};
  DWORD length = GetEnvironmentVariableA("SL_XR_DOUBLE_NEXT_SERIAL", buffer, sizeof buffer);
  // The variable stores the next serial to hand out. Unset, unreadable or 0 all start from 1, so
  // no serial is ever 0. One counter serves every object kind, so serials never repeat across
  // kinds.
  uint64_t next = (length > 0 && length < sizeof buffer) ? std::strtoull(buffer, nullptr, 10) : 1;
  if (next == 0) next = 1;
  SetEnvironmentVariableA("SL_XR_DOUBLE_NEXT_SERIAL", std::to_string(next + 1).c_str());
  return next;
}

// ---------------------------------------------------------------- time and poses

XrTime Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  // Converts performance-counter ticks to nanoseconds through double, so times from this function
  // are comparable with kFramePeriod.
  return static_cast<XrTime>(static_cast<double>(counter.QuadPart) * 1e9 / static_cast<double>(frequency.QuadPart));
}

// Hamilton product in the XrQuaternionf field order x, y, z, w; the result applies b first and
// then a.
XrQuaternionf Multiply(const XrQuaternionf& a, const XrQuaternionf& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Computes q·v·q*. Using the conjugate as the inverse assumes q has unit length, which ValidPose
// demands of every pose an application gives.
XrVector3f Rotate(const XrQuaternionf& q, const XrVector3f& v) {
  XrQuaternionf p{v.x, v.y, v.z, 0.0f};
  XrQuaternionf c{-q.x, -q.y, -q.z, q.w};
  XrQuaternionf r = Multiply(Multiply(q, p), c);
  return {r.x, r.y, r.z};
}

// The LOCAL origin (0,1.6,0) composed with an unrotated offset at (0,0,-2) gives (0,1.6,-2).
XrPosef Compose(const XrPosef& a, const XrPosef& b) {  // b expressed in a
  XrVector3f t = Rotate(a.orientation, b.position);
  return {Multiply(a.orientation, b.orientation), {a.position.x + t.x, a.position.y + t.y, a.position.z + t.z}};
}

// Composing a pose with its inverse gives the identity. The unrotated pose at (0,1.6,0) inverts to
// (0,-1.6,0).
XrPosef Invert(const XrPosef& p) {
  XrQuaternionf c{-p.orientation.x, -p.orientation.y, -p.orientation.z, p.orientation.w};
  XrVector3f t = Rotate(c, p.position);
  return {c, {-t.x, -t.y, -t.z}};
}

XrPosef Identity() { return {{0, 0, 0, 1}, {0, 0, 0}}; }

bool ValidPose(const XrPosef& p) {
  const float v[7] = {p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w,
                      p.position.x,    p.position.y,    p.position.z};
  for (float f : v)
    if (!std::isfinite(f)) return false;
  float length = std::sqrt(p.orientation.x * p.orientation.x + p.orientation.y * p.orientation.y +
                           p.orientation.z * p.orientation.z + p.orientation.w * p.orientation.w);
  return std::fabs(length - 1.0f) <= 1e-3f;
}

XrPosef HeadInStage() {
  // Degrees times pi/360 gives the half angle in radians. A yaw of 90 gives a half angle of about
  // 0.785 and the quaternion (0, 0.7071, 0, 0.7071).
  float half = g_control.headYaw * 3.14159265358979f / 360.0f;
  return {{0.0f, std::sin(half), 0.0f, std::cos(half)}, g_control.headPosition};
}

std::string PoseText(const XrPosef& p) {
  char b[160];
  std::snprintf(b, sizeof b, "%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f", p.position.x, p.position.y, p.position.z,
                p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w);
  return b;
}

// ---------------------------------------------------------------- objects

enum class Kind : uint64_t { Instance = 1, Session = 2, Space = 3, Swapchain = 4 };

// The top 16 bits hold 0x5100 plus the kind and the low 48 bits hold the serial, so a session with
// serial 7 gets 0x5102000000000007.
uint64_t MakeHandle(Kind kind, uint64_t serial) { return (static_cast<uint64_t>(0x5100 + static_cast<uint64_t>(kind)) << 48) | serial; }
// Recovers the serial for record lines by dropping the top 16 bits.
uint64_t SerialOf(uint64_t handle) { return handle & 0xFFFFFFFFFFFFull; }

struct Instance {
  // Set only when xrCreateInstance enabled XR_KHR_opengl_enable. It gates the GL requirements
  // call, the GL binding, and whether xrGetInstanceProcAddr reveals the GL entry.
  bool openglEnabled = false;
  bool systemGot = false;
  bool requirementsCalled = false;
  std::deque<XrEventDataBuffer> events;
  // Interned path strings: XrPath n stands for paths[n-1].
  std::vector<std::string> paths;
};

// Looked up once at session creation while the session's context is current. Each pointer stays
// null when that context lacks the function, and the GL helpers then take their older paths.
struct GlFunctions {
  PFNGLTEXSTORAGE2DPROC texStorage2D = nullptr;
  PFNGLBINDBUFFERPROC bindBuffer = nullptr;
  // OpenGL 4.5: reads a texture by its name, leaving every binding alone.
  PFNGLGETTEXTUREIMAGEPROC getTextureImage = nullptr;
};

// A frame moves None → Waited (xrWaitFrame) → Begun (xrBeginFrame) → None (xrEndFrame), and each
// call refuses any other order.
enum class FrameStep { None, Waited, Begun };

struct Session {
  uint64_t instance = 0;
  HDC dc = nullptr;
  HGLRC rc = nullptr;
  GlFunctions gl;
  // `state` changes only when xrPollEvent hands an event over, so Begin and End checks follow what
  // the application has seen. `queued` says what it will see next.
  XrSessionState state = XR_SESSION_STATE_UNKNOWN;   // last one the application polled
  XrSessionState queued = XR_SESSION_STATE_UNKNOWN;  // last one put in the queue
  // True from creation, so the first IDLE the application polls queues READY. It is then cleared,
  // so IDLE after an exit leads to EXITING instead.
  bool readyOnIdle = true;
  // Set by xrEndSession, so polling the IDLE that follows queues EXITING.
  bool exitOnIdle = false;
  bool running = false;
  bool exitRequested = false;
  bool lost = false;
  FrameStep step = FrameStep::None;
  XrTime waitedTime = 0;
  // The last predicted display time, which keeps each prediction at least one period after the one
  // before.
  XrTime lastPredicted = 0;
  uint64_t framesEnded = 0;
};

// A reference space: the owning session, its type, and the pose it was created with, in that
// reference space.
struct Space {
  uint64_t session = 0;
  XrReferenceSpaceType type = XR_REFERENCE_SPACE_TYPE_LOCAL;
  XrPosef offset = Identity();
};

// An image moves Free → Acquired → Waited → Free.
enum class ImageState { Free, Acquired, Waited };

struct Swapchain {
  uint64_t session = 0;
  uint64_t serial = 0;
  int64_t format = 0;
  uint32_t width = 0, height = 0;
  GLuint textures[kImageCount] = {};
  ImageState images[kImageCount] = {};
  std::deque<uint32_t> acquiredOrder;  // acquired or waited, oldest first
  // The next acquire always takes this slot, round robin, whether or not older images have been
  // released.
  uint32_t nextAcquire = 0;
  // Set to -1 until the first release. xrEndFrame reads the texture at this index, and refuses a
  // layer on this swapchain until the value is set.
  int lastReleased = -1;
};

// Keyed by the full 64-bit handle value, so a handle of one kind never finds an object of another.
std::map<uint64_t, Instance> g_instances;
std::map<uint64_t, Session> g_sessions;
std::map<uint64_t, Space> g_spaces;
std::map<uint64_t, Swapchain> g_swapchains;

// Converts between an OpenXR handle and the 64-bit key the maps use.
template <typename H>
uint64_t Raw(H handle) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

template <typename H>
H ToHandle(uint64_t raw) {
  return reinterpret_cast<H>(static_cast<uintptr_t>(raw));
}

// Returns a pointer into the map entry, or nullptr. std::map keeps the pointer valid until that
// entry itself is erased.
Instance* FindInstance(XrInstance h) {
  auto it = g_instances.find(Raw(h));
  return it == g_instances.end() ? nullptr : &it->second;
}
Session* FindSession(XrSession h) {
  auto it = g_sessions.find(Raw(h));
  return it == g_sessions.end() ? nullptr : &it->second;
}
Space* FindSpace(XrSpace h) {
  auto it = g_spaces.find(Raw(h));
  return it == g_spaces.end() ? nullptr : &it->second;
}
Swapchain* FindSwapchain(XrSwapchain h) {
  auto it = g_swapchains.find(Raw(h));
  return it == g_swapchains.end() ? nullptr : &it->second;
}

// Does nothing if the instance is gone. The state-change event is copied into a general event
// buffer so one queue can hold it, and `queued` records that the state is on its way.
void QueueState(uint64_t sessionHandle, Session& s, XrSessionState state) {
  auto it = g_instances.find(s.instance);
  if (it == g_instances.end()) return;
  XrEventDataBuffer buffer{};
  XrEventDataSessionStateChanged event{};
  event.type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
  event.session = ToHandle<XrSession>(sessionHandle);
  event.state = state;
  event.time = Now();
  std::memcpy(&buffer, &event, sizeof event);
  it->second.events.push_back(buffer);
  s.queued = state;
}

// The textures go with the session's context; without it current they cannot be deleted.
void DeleteTextures(const char* function, uint64_t handle, Swapchain& sc) {
  auto session = g_sessions.find(sc.session);
  if (session != g_sessions.end() && wglGetCurrentContext() == session->second.rc) {
    glDeleteTextures(kImageCount, sc.textures);
  } else {
    Call("%s swapchain=%llu textures leaked: the session's GL context is not current", function,
         static_cast<unsigned long long>(SerialOf(handle)));
  }
}

void DestroySwapchainObject(const char* function, uint64_t handle) {
  auto it = g_swapchains.find(handle);
  if (it == g_swapchains.end()) return;
  DeleteTextures(function, handle, it->second);
  g_swapchains.erase(it);
}

// Swapchains go first, because DeleteTextures looks up the session's context and must find the
// session still in g_sessions.
void DestroySessionObject(const char* function, uint64_t handle) {
  for (auto it = g_swapchains.begin(); it != g_swapchains.end();) {
    // The next iterator is taken before the call, because the call erases the current entry.
    auto next = std::next(it);
    if (it->second.session == handle) DestroySwapchainObject(function, it->first);
    it = next;
  }
  for (auto it = g_spaces.begin(); it != g_spaces.end();) it = it->second.session == handle ? g_spaces.erase(it) : std::next(it);
  auto session = g_sessions.find(handle);
  if (session == g_sessions.end()) return;
  auto instance = g_instances.find(session->second.instance);
  if (instance != g_instances.end()) {
    // Pending state events for this session are dropped, so xrPollEvent never hands out a handle
    // that has been destroyed.
    auto& events = instance->second.events;
    events.erase(std::remove_if(events.begin(), events.end(),
                                [&](const XrEventDataBuffer& e) {
                                  auto* changed = reinterpret_cast<const XrEventDataSessionStateChanged*>(&e);
                                  return e.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED && Raw(changed->session) == handle;
                                }),
                 events.end());
  }
  g_sessions.erase(session);
}

// ---------------------------------------------------------------- common checks

template <typename T>
bool TypeIs(const T* p, XrStructureType type) {
  // A null pointer counts as a wrong type.
  return p != nullptr && p->type == type;
}

// Walks the `next` chain and returns the first structure of the given type, or nullptr.
const void* FindInChain(const void* next, XrStructureType type) {
  for (auto* h = static_cast<const XrBaseInStructure*>(next); h != nullptr; h = h->next)
    if (h->type == type) return h;
  return nullptr;
}

// The two-call idiom of every enumeration.
template <typename T, typename Fill>
XrResult Enumerate(const char* function, uint32_t capacity, uint32_t* countOutput, T* items, uint32_t count, Fill fill) {
  // The count is written before the capacity checks, so even a SIZE_INSUFFICIENT answer tells the
  // caller how many elements there are.
  if (countOutput == nullptr) return Refuse(function, XR_ERROR_VALIDATION_FAILURE, "count output is null");
  *countOutput = count;
  // Capacity 0 is the size query and never writes to `items`.
  if (capacity == 0) return XR_SUCCESS;
  if (items == nullptr) return Refuse(function, XR_ERROR_VALIDATION_FAILURE, "capacity %u with a null array", capacity);
  // A count of 2 with capacity 1 is refused, with *countOutput already set to 2.
  if (capacity < count)
    return Refuse(function, XR_ERROR_SIZE_INSUFFICIENT, "capacity %u for %u elements", capacity, count);
  for (uint32_t i = 0; i < count; ++i)
    if (!fill(items[i], i)) return Refuse(function, XR_ERROR_VALIDATION_FAILURE, "element %u has a wrong type", i);
  return XR_SUCCESS;
}

// ---------------------------------------------------------------- GL helpers

struct FormatLayout {
  // Format and type passed to glTexImage2D when glTexStorage2D is missing. With no pixel data they
  // only need to fit the internal format.
  GLenum format, type;
};

FormatLayout LayoutOf(int64_t internal) {
  switch (internal) {
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
    case GL_DEPTH_COMPONENT32F:
      return {GL_DEPTH_COMPONENT, GL_FLOAT};
    case GL_DEPTH24_STENCIL8:
    case GL_DEPTH32F_STENCIL8:
      // Both packed depth-stencil formats use the 24/8 type, because GL_DEPTH_STENCIL data must
      // use a packed type.
      return {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    default:
      return {GL_RGBA, GL_UNSIGNED_BYTE};
  }
}

// Creates the three textures in whatever context is current, with a single level each, and checks
// that each really has the requested size. The game's 2D binding and unpack-buffer binding are put
// back afterwards. If any texture fails, all three are deleted.
bool CreateTextures(Session& s, Swapchain& sc) {
  GLint previousTexture = 0, previousUnpack = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  if (s.gl.bindBuffer) {
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previousUnpack);
    // With an unpack buffer bound, glTexImage2D would read its null data pointer as an offset into
    // that buffer, so the buffer is unbound around the allocation.
    if (previousUnpack) s.gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  glGenTextures(kImageCount, sc.textures);
  bool ok = true;
  FormatLayout layout = LayoutOf(sc.format);
  for (GLuint texture : sc.textures) {
    glBindTexture(GL_TEXTURE_2D, texture);
    if (s.gl.texStorage2D)
      s.gl.texStorage2D(GL_TEXTURE_2D, 1, static_cast<GLenum>(sc.format), static_cast<GLsizei>(sc.width),
                        static_cast<GLsizei>(sc.height));
    else
      glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(sc.format), static_cast<GLsizei>(sc.width),
                   static_cast<GLsizei>(sc.height), 0, layout.format, layout.type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Level 0 is the only level, so MAX_LEVEL 0 keeps each texture complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // A rejected format leaves level 0 at 0x0, so the size check catches allocations that GL did
    // not report as failing.
    if (texture == 0 || width != static_cast<GLint>(sc.width) || height != static_cast<GLint>(sc.height)) ok = false;
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
  if (previousUnpack) s.gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(previousUnpack));
  if (!ok) glDeleteTextures(kImageCount, sc.textures);
  return ok;
}

// Reads level 0 as RGBA bytes, bottom row first, leaving the game's GL state as it was.
bool ReadTexture(const GlFunctions& gl, GLuint texture, uint32_t width, uint32_t height, std::vector<uint8_t>& rgba) {
  // All eight pack parameters are saved, then set to alignment 1 and everything else 0, so rows
  // come back tightly packed at width×4 bytes. They are restored afterwards.
  static const GLenum packState[] = {GL_PACK_ALIGNMENT,   GL_PACK_ROW_LENGTH,   GL_PACK_SKIP_ROWS,  GL_PACK_SKIP_PIXELS,
                                     GL_PACK_SWAP_BYTES,  GL_PACK_LSB_FIRST,    GL_PACK_IMAGE_HEIGHT, GL_PACK_SKIP_IMAGES};
  GLint saved[8] = {};
  for (int i = 0; i < 8; ++i) glGetIntegerv(packState[i], &saved[i]);
  GLint previousTexture = 0, previousPack = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  if (gl.bindBuffer) {
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPack);
    if (previousPack) gl.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
  for (int i = 0; i < 8; ++i) glPixelStorei(packState[i], i == 0 ? 1 : 0);
  // One RGBA byte quad per texel: a 1832x1920 texture needs 14,069,760 bytes.
  rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  // By name where the context can: a bind, read and bind back left the game's binding on the
  // read texture under Wine with llvmpipe (the check's gl_state_kept saw it).
  if (gl.getTextureImage) {
    gl.getTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgba.size()), rgba.data());
  } else {
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
  }
  for (int i = 0; i < 8; ++i) glPixelStorei(packState[i], saved[i]);
  if (previousPack) gl.bindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPack));
  return true;
}

// Written beside and moved over the old one, so a reader never sees half a picture.
bool WritePpm(const wchar_t* name, const std::vector<uint8_t>& rgba, uint32_t textureWidth, const XrRect2Di& rect) {
  // Builds a binary PPM: the header "P6", then width and height, then 255, then three bytes per
  // pixel, with alpha dropped.
  std::string data = "P6\n" + std::to_string(rect.extent.width) + " " + std::to_string(rect.extent.height) + "\n255\n";
  size_t header = data.size();
  data.resize(header + static_cast<size_t>(rect.extent.width) * rect.extent.height * 3);
  char* out = &data[header];
  for (int32_t row = 0; row < rect.extent.height; ++row) {
    // With offset.y 0 and height 1920, the first row written is GL row 1919, so the file reads
    // top-down.
    int32_t glRow = rect.offset.y + rect.extent.height - 1 - row;  // GL rows go bottom-up
    // Rows in the readback are textureWidth texels apart, and the rectangle starts offset.x texels
    // into its row.
    const uint8_t* in = rgba.data() + (static_cast<size_t>(glRow) * textureWidth + rect.offset.x) * 4;
    for (int32_t x = 0; x < rect.extent.width; ++x) {
      *out++ = static_cast<char>(in[x * 4 + 0]);
      *out++ = static_cast<char>(in[x * 4 + 1]);
      *out++ = static_cast<char>(in[x * 4 + 2]);
    }
  }
  // The picture is written to "<name>.tmp" first, so the final name only ever holds a complete
  // file.
  std::wstring final = InDir(name), temporary = final + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != data.size()) return false;
  // MOVEFILE_REPLACE_EXISTING replaces the previous picture in one rename.
  return MoveFileExW(temporary.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// ---------------------------------------------------------------- exported behaviour

#define SL_TRY try {
// With SL_TRY, wraps each entry point so that an exception becomes a recorded RUNTIME_FAILURE
// instead of leaving through the C interface to the loader.
#define SL_CATCH(function)                                                   \
  }                                                                          \
  catch (...) {                                                              \
    return Refuse(function, XR_ERROR_RUNTIME_FAILURE, "exception caught"); \
  }

// Declares `inst` for the rest of the function, or returns HANDLE_INVALID. SL_SESSION declares a
// pointer `s` the same way.
#define SL_INSTANCE(function, handle)                                                                  \
  Instance* inst = FindInstance(handle);                                                               \
  if (inst == nullptr)                                                                                 \
    return Refuse(function, XR_ERROR_HANDLE_INVALID, "unknown instance 0x%llx",                        \
                  static_cast<unsigned long long>(Raw(handle)));

#define SL_SESSION(function, handle)                                                                   \
  Session* s = FindSession(handle);                                                                    \
  if (s == nullptr)                                                                                    \
    return Refuse(function, XR_ERROR_HANDLE_INVALID, "unknown session 0x%llx",                         \
                  static_cast<unsigned long long>(Raw(handle)));

// Declares `sc`, and `s` as a reference to its session, unlike the pointer `s` that SL_SESSION
// declares.
#define SL_SWAPCHAIN(function, handle)                                                                 \
  Swapchain* sc = FindSwapchain(handle);                                                               \
  if (sc == nullptr)                                                                                   \
    return Refuse(function, XR_ERROR_HANDLE_INVALID, "unknown swapchain 0x%llx",                       \
                  static_cast<unsigned long long>(Raw(handle)));                                       \
  Session& s = g_sessions.at(sc->session);

// The GL extension is the only one known, and it is offered only while the control file says
// opengl=1.
bool ExtensionListed(const char* name) { return g_control.opengl && std::strcmp(name, XR_KHR_OPENGL_ENABLE_EXTENSION_NAME) == 0; }

// This runtime has no API layers, so every call reports a count of 0.
XRAPI_ATTR XrResult XRAPI_CALL EnumerateApiLayerProperties(uint32_t capacity, uint32_t* countOutput,
                                                           XrApiLayerProperties* properties) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  return Enumerate("xrEnumerateApiLayerProperties", capacity, countOutput, properties, 0,
                   [](XrApiLayerProperties&, uint32_t) { return true; });
  SL_CATCH("xrEnumerateApiLayerProperties")
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateInstanceExtensionProperties(const char* layerName, uint32_t capacity,
                                                                    uint32_t* countOutput, XrExtensionProperties* properties) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrEnumerateInstanceExtensionProperties";
  RefreshControl();
  // Only the runtime itself may be asked, with a null or empty layer name.
  if (layerName != nullptr && layerName[0] != '\0')
    return Refuse(fn, XR_ERROR_API_LAYER_NOT_PRESENT, "layer %s is not a layer of this runtime", layerName);
  // The count follows opengl at the moment of the call, so the list can differ between two calls
  // if the file changed in between.
  uint32_t count = g_control.opengl ? 1 : 0;
  XrResult r = Enumerate(fn, capacity, countOutput, properties, count, [](XrExtensionProperties& p, uint32_t) {
    if (p.type != XR_TYPE_EXTENSION_PROPERTIES) return false;
    std::snprintf(p.extensionName, sizeof p.extensionName, "%s", XR_KHR_OPENGL_ENABLE_EXTENSION_NAME);
    p.extensionVersion = XR_KHR_opengl_enable_SPEC_VERSION;
    return true;
  });
  if (XR_SUCCEEDED(r)) Done(fn, r, "capacity=%u count=%u%s", capacity, count, count ? " XR_KHR_opengl_enable" : "");
  return r;
  SL_CATCH("xrEnumerateInstanceExtensionProperties")
}

XRAPI_ATTR XrResult XRAPI_CALL CreateInstance(const XrInstanceCreateInfo* info, XrInstance* instance) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrCreateInstance";
  RefreshControl();
  // Checks run in this order, and each failure returns before anything is stored, so a refused
  // create leaves no instance behind.
  if (!TypeIs(info, XR_TYPE_INSTANCE_CREATE_INFO)) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "create info missing or of a wrong type");
  if (instance == nullptr) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "instance output is null");
  if (info->createFlags != 0) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "createFlags 0x%llx", static_cast<unsigned long long>(info->createFlags));
  const XrApplicationInfo& app = info->applicationInfo;
  // The application name must be non-empty and end within its array. The engine name may be empty
  // but must also end within its array.
  if (app.applicationName[0] == '\0' || std::memchr(app.applicationName, 0, sizeof app.applicationName) == nullptr)
    return Refuse(fn, XR_ERROR_NAME_INVALID, "application name empty or unterminated");
  if (std::memchr(app.engineName, 0, sizeof app.engineName) == nullptr)
    return Refuse(fn, XR_ERROR_NAME_INVALID, "engine name unterminated");
  // Any 1.x API version is accepted; other major versions are refused.
  if (XR_VERSION_MAJOR(app.apiVersion) != 1)
    return Refuse(fn, XR_ERROR_API_VERSION_UNSUPPORTED, "api version %llu.%llu.%llu",
                  static_cast<unsigned long long>(XR_VERSION_MAJOR(app.apiVersion)),
                  static_cast<unsigned long long>(XR_VERSION_MINOR(app.apiVersion)),
                  static_cast<unsigned long long>(XR_VERSION_PATCH(app.apiVersion)));
  if (info->enabledApiLayerCount > 0)
    return Refuse(fn, XR_ERROR_API_LAYER_NOT_PRESENT, "%u API layers asked of the runtime", info->enabledApiLayerCount);
  if (info->enabledExtensionCount > 0 && info->enabledExtensionNames == nullptr)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "extension names are null");
  Instance created;
  std::string names;
  for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
    const char* name = info->enabledExtensionNames[i];
    if (name == nullptr) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "extension name %u is null", i);
    // Every requested name must be the GL extension, so any other name fails the whole create.
    if (!ExtensionListed(name)) return Refuse(fn, XR_ERROR_EXTENSION_NOT_PRESENT, "extension %s not offered", name);
    created.openglEnabled = true;
    names += names.empty() ? "" : ",";
    names += name;
  }
  // Serials come from the counter kept in the environment, so a handle from an unloaded copy of
  // this DLL never matches a new one.
  uint64_t handle = MakeHandle(Kind::Instance, NextSerial());
  g_instances[handle] = created;
  *instance = ToHandle<XrInstance>(handle);
  return Done(fn, XR_SUCCESS, "app=%s api=%llu.%llu.%llu extensions=%s instance=%llu", app.applicationName,
              static_cast<unsigned long long>(XR_VERSION_MAJOR(app.apiVersion)),
              static_cast<unsigned long long>(XR_VERSION_MINOR(app.apiVersion)),
              static_cast<unsigned long long>(XR_VERSION_PATCH(app.apiVersion)), names.empty() ? "none" : names.c_str(),
              static_cast<unsigned long long>(SerialOf(handle)));
  SL_CATCH("xrCreateInstance")
}

XRAPI_ATTR XrResult XRAPI_CALL DestroyInstance(XrInstance instance) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrDestroyInstance";
  SL_INSTANCE(fn, instance)
  (void)inst;
  // The handles are collected first, because destroying a session erases entries from the map
  // being scanned.
  std::vector<uint64_t> sessions;
  for (auto& [h, s] : g_sessions)
    if (s.instance == Raw(instance)) sessions.push_back(h);
  for (uint64_t h : sessions) DestroySessionObject(fn, h);
  g_instances.erase(Raw(instance));
  return Done(fn, XR_SUCCESS, "instance=%llu", static_cast<unsigned long long>(SerialOf(Raw(instance))));
  SL_CATCH("xrDestroyInstance")
}

XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProperties(XrInstance instance, XrInstanceProperties* properties) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrGetInstanceProperties";
  SL_INSTANCE(fn, instance)
  (void)inst;
  if (!TypeIs(properties, XR_TYPE_INSTANCE_PROPERTIES)) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "properties missing or of a wrong type");
  properties->runtimeVersion = XR_MAKE_VERSION(1, 0, 0);
  std::snprintf(properties->runtimeName, sizeof properties->runtimeName, "Stereoloom test runtime");
  return Done(fn, XR_SUCCESS, "");
  SL_CATCH("xrGetInstanceProperties")
}

XRAPI_ATTR XrResult XRAPI_CALL PollEvent(XrInstance instance, XrEventDataBuffer* eventData) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrPollEvent";
  SL_INSTANCE(fn, instance)
  RefreshControl();
  if (!TypeIs(eventData, XR_TYPE_EVENT_DATA_BUFFER)) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "event buffer missing or of a wrong type");
  // An empty queue is the normal idle answer and leaves no record line.
  if (inst->events.empty()) return XR_EVENT_UNAVAILABLE;
  XrEventDataBuffer event = inst->events.front();
  inst->events.pop_front();
  *eventData = event;
  // Only session state events are ever queued, so reading the buffer as one is valid.
  auto* changed = reinterpret_cast<XrEventDataSessionStateChanged*>(&event);
  uint64_t sessionHandle = Raw(changed->session);
  auto it = g_sessions.find(sessionHandle);
  if (it != g_sessions.end()) {
    Session& s = it->second;
    // The session's state is updated only here, when the application receives the event, and READY
    // or EXITING are queued only once the IDLE before them has been seen. A lost session does not
    // move on from IDLE.
    s.state = changed->state;
    // The next states follow once the application has seen this one.
    if (s.state == XR_SESSION_STATE_IDLE && s.readyOnIdle && !s.lost) {
      s.readyOnIdle = false;
      QueueState(sessionHandle, s, XR_SESSION_STATE_READY);
    } else if (s.state == XR_SESSION_STATE_IDLE && s.exitOnIdle && !s.lost) {
      s.exitOnIdle = false;
      QueueState(sessionHandle, s, XR_SESSION_STATE_EXITING);
    }
  }
  return Done(fn, XR_SUCCESS, "SESSION_STATE_CHANGED session=%llu state=%s",
              static_cast<unsigned long long>(SerialOf(sessionHandle)), StateName(changed->state));
  SL_CATCH("xrPollEvent")
}

XRAPI_ATTR XrResult XRAPI_CALL ResultToString(XrInstance instance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrResultToString";
  SL_INSTANCE(fn, instance)
  (void)inst;
  if (buffer == nullptr) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "buffer is null");
  const char* name = ResultName(value);
  // Relies on ResultName's fallback text. An unknown value -5000 gives "XR_UNKNOWN_FAILURE_-5000".
  if (std::strcmp(name, "XR_UNKNOWN_RESULT") == 0)
    std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "%s_%d", value >= 0 ? "XR_UNKNOWN_SUCCESS" : "XR_UNKNOWN_FAILURE",
                  static_cast<int>(value));
  else
    std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "%s", name);
  return XR_SUCCESS;
  SL_CATCH("xrResultToString")
}

XRAPI_ATTR XrResult XRAPI_CALL StructureTypeToString(XrInstance instance, XrStructureType value,
                                                     char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrStructureTypeToString";
  SL_INSTANCE(fn, instance)
  (void)inst;
  if (buffer == nullptr) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "buffer is null");
  const char* name = StructureTypeName(value);
  if (name == nullptr)
    std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "XR_UNKNOWN_STRUCTURE_TYPE_%d", static_cast<int>(value));
  else
    std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "%s", name);
  return XR_SUCCESS;
  SL_CATCH("xrStructureTypeToString")
}

XRAPI_ATTR XrResult XRAPI_CALL StringToPath(XrInstance instance, const char* pathString, XrPath* path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrStringToPath";
  SL_INSTANCE(fn, instance)
  if (pathString == nullptr || path == nullptr) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "null argument");
  // A path must start with '/' and be shorter than XR_MAX_PATH_LENGTH. Nothing else about its
  // syntax is checked.
  if (pathString[0] != '/' || std::strlen(pathString) >= XR_MAX_PATH_LENGTH)
    return Refuse(fn, XR_ERROR_PATH_FORMAT_INVALID, "path \"%s\"", pathString);
  auto it = std::find(inst->paths.begin(), inst->paths.end(), pathString);
  // Paths are kept per instance and numbered from 1: the first new string gets 1, the next new one
  // 2, and asking for the first again returns 1. XR_NULL_PATH is never handed out.
  if (it == inst->paths.end()) it = inst->paths.insert(inst->paths.end(), pathString);
  *path = static_cast<XrPath>(it - inst->paths.begin() + 1);
  return XR_SUCCESS;
  SL_CATCH("xrStringToPath")
}

XRAPI_ATTR XrResult XRAPI_CALL PathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* countOutput,
                                            char* buffer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrPathToString";
  SL_INSTANCE(fn, instance)
  if (path == XR_NULL_PATH || path > inst->paths.size()) return Refuse(fn, XR_ERROR_PATH_INVALID, "path %llu", static_cast<unsigned long long>(path));
  const std::string& text = inst->paths[path - 1];
  // The count includes the terminator, so "/a" needs capacity 3.
  return Enumerate(fn, capacity, countOutput, buffer, static_cast<uint32_t>(text.size() + 1), [&](char& c, uint32_t i) {
    c = i < text.size() ? text[i] : '\0';
    return true;
  });
  SL_CATCH("xrPathToString")
}

// ---- system

XRAPI_ATTR XrResult XRAPI_CALL GetSystem(XrInstance instance, const XrSystemGetInfo* getInfo, XrSystemId* systemId) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrGetSystem";
  SL_INSTANCE(fn, instance)
  RefreshControl();
  if (!TypeIs(getInfo, XR_TYPE_SYSTEM_GET_INFO) || systemId == nullptr)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "get info missing or of a wrong type, or null output");
  // Handheld displays are a real form factor this system lacks, hence UNSUPPORTED. Values outside
  // the enum fail validation instead.
  if (getInfo->formFactor == XR_FORM_FACTOR_HANDHELD_DISPLAY)
    return Refuse(fn, XR_ERROR_FORM_FACTOR_UNSUPPORTED, "form factor HANDHELD_DISPLAY");
  if (getInfo->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "form factor %d", static_cast<int>(getInfo->formFactor));
  // Recorded as SIMULATED, not REFUSED, because the control file asked for it; systemGot stays
  // false.
  if (!g_control.headset) return Simulate(fn, XR_ERROR_FORM_FACTOR_UNAVAILABLE, "no headset connected (control headset=0)");
  inst->systemGot = true;
  *systemId = kSystemId;
  return Done(fn, XR_SUCCESS, "HEAD_MOUNTED_DISPLAY system=%llu", static_cast<unsigned long long>(kSystemId));
  SL_CATCH("xrGetSystem")
}

// Every system query needs a prior successful xrGetSystem on the same instance, and the one id it
// returns.
#define SL_SYSTEM(function, inst, id)                                                                           \
  if (!(inst)->systemGot || (id) != kSystemId)                                                                  \
    return Refuse(function, XR_ERROR_SYSTEM_INVALID, "system %llu not obtained from xrGetSystem",              \
                  static_cast<unsigned long long>(id));

XRAPI_ATTR XrResult XRAPI_CALL GetSystemProperties(XrInstance instance, XrSystemId systemId, XrSystemProperties* properties) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrGetSystemProperties";
  SL_INSTANCE(fn, instance)
  SL_SYSTEM(fn, inst, systemId)
  if (!TypeIs(properties, XR_TYPE_SYSTEM_PROPERTIES)) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "properties missing or of a wrong type");
  properties->systemId = kSystemId;
  properties->vendorId = 0x534C;
  std::snprintf(properties->systemName, sizeof properties->systemName, "Stereoloom test headset");
  properties->graphicsProperties.maxSwapchainImageWidth = kMaxSwapchainSize;
  properties->graphicsProperties.maxSwapchainImageHeight = kMaxSwapchainSize;
  properties->graphicsProperties.maxLayerCount = kMaxLayers;
  properties->trackingProperties.orientationTracking = XR_TRUE;
  properties->trackingProperties.positionTracking = XR_TRUE;
  return Done(fn, XR_SUCCESS, "");
  SL_CATCH("xrGetSystemProperties")
}

// The single view configuration is PRIMARY_STEREO.
XRAPI_ATTR XrResult XRAPI_CALL EnumerateViewConfigurations(XrInstance instance, XrSystemId systemId, uint32_t capacity,
                                                           uint32_t* countOutput, XrViewConfigurationType* types) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrEnumerateViewConfigurations";
  SL_INSTANCE(fn, instance)
  SL_SYSTEM(fn, inst, systemId)
  return Enumerate(fn, capacity, countOutput, types, 1, [](XrViewConfigurationType& t, uint32_t) {
    t = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    return true;
  });
  SL_CATCH("xrEnumerateViewConfigurations")
}

XRAPI_ATTR XrResult XRAPI_CALL GetViewConfigurationProperties(XrInstance instance, XrSystemId systemId,
                                                              XrViewConfigurationType type,
                                                              XrViewConfigurationProperties* properties) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrGetViewConfigurationProperties";
  SL_INSTANCE(fn, instance)
  SL_SYSTEM(fn, inst, systemId)
  if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return Refuse(fn, XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED, "view configuration %d", static_cast<int>(type));
  if (!TypeIs(properties, XR_TYPE_VIEW_CONFIGURATION_PROPERTIES)) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "properties missing or of a wrong type");
  properties->viewConfigurationType = type;
  properties->fovMutable = XR_FALSE;
  return XR_SUCCESS;
  SL_CATCH("xrGetViewConfigurationProperties")
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateViewConfigurationViews(XrInstance instance, XrSystemId systemId,
                                                               XrViewConfigurationType type, uint32_t capacity,
                                                               uint32_t* countOutput, XrViewConfigurationView* views) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrEnumerateViewConfigurationViews";
  SL_INSTANCE(fn, instance)
  SL_SYSTEM(fn, inst, systemId)
  if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return Refuse(fn, XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED, "view configuration %d", static_cast<int>(type));
  // Both eyes report identical sizes. Elements of the wrong type are refused after the count has
  // been written.
  return Enumerate(fn, capacity, countOutput, views, 2, [](XrViewConfigurationView& v, uint32_t) {
    if (v.type != XR_TYPE_VIEW_CONFIGURATION_VIEW) return false;
    v.recommendedImageRectWidth = 1832;
    v.recommendedImageRectHeight = 1920;
    v.maxImageRectWidth = 4096;
    v.maxImageRectHeight = 4096;
    v.recommendedSwapchainSampleCount = 1;
    v.maxSwapchainSampleCount = 1;
    return true;
  });
  SL_CATCH("xrEnumerateViewConfigurationViews")
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId systemId,
                                                              XrViewConfigurationType type, uint32_t capacity,
                                                              uint32_t* countOutput, XrEnvironmentBlendMode* modes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrEnumerateEnvironmentBlendModes";
  SL_INSTANCE(fn, instance)
  SL_SYSTEM(fn, inst, systemId)
  if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return Refuse(fn, XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED, "view configuration %d", static_cast<int>(type));
  // OPAQUE is the only blend mode offered, and xrEndFrame refuses any other.
  return Enumerate(fn, capacity, countOutput, modes, 1, [](XrEnvironmentBlendMode& m, uint32_t) {
    m = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    return true;
  });
  SL_CATCH("xrEnumerateEnvironmentBlendModes")
}

XRAPI_ATTR XrResult XRAPI_CALL GetOpenGLGraphicsRequirementsKHR(XrInstance instance, XrSystemId systemId,
                                                                XrGraphicsRequirementsOpenGLKHR* requirements) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrGetOpenGLGraphicsRequirementsKHR";
  SL_INSTANCE(fn, instance)
  SL_SYSTEM(fn, inst, systemId)
  if (!inst->openglEnabled) return Refuse(fn, XR_ERROR_FUNCTION_UNSUPPORTED, "XR_KHR_opengl_enable not enabled");
  if (!TypeIs(requirements, XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR))
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "requirements missing or of a wrong type");
  // The range reported here matches the GL 2.1 minimum that xrCreateSession checks against
  // GL_VERSION.
  requirements->minApiVersionSupported = XR_MAKE_VERSION(2, 1, 0);
  requirements->maxApiVersionSupported = XR_MAKE_VERSION(4, 6, 0);
  // xrCreateSession refuses with GRAPHICS_REQUIREMENTS_CALL_MISSING until this flag is set.
  inst->requirementsCalled = true;
  return Done(fn, XR_SUCCESS, "min=2.1 max=4.6");
  SL_CATCH("xrGetOpenGLGraphicsRequirementsKHR")
}

// ---- session

XRAPI_ATTR XrResult XRAPI_CALL CreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* session) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrCreateSession";
  SL_INSTANCE(fn, instance)
  if (!TypeIs(info, XR_TYPE_SESSION_CREATE_INFO) || session == nullptr)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "create info missing or of a wrong type, or null output");
  if (info->createFlags != 0) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "createFlags 0x%llx", static_cast<unsigned long long>(info->createFlags));
  SL_SYSTEM(fn, inst, info->systemId)
  auto* binding = static_cast<const XrGraphicsBindingOpenGLWin32KHR*>(
      FindInChain(info->next, XR_TYPE_GRAPHICS_BINDING_OPENGL_WIN32_KHR));
  // The binding is looked up in the `next` chain, so another structure may come before it.
  if (binding == nullptr) return Refuse(fn, XR_ERROR_GRAPHICS_DEVICE_INVALID, "no XrGraphicsBindingOpenGLWin32KHR in next");
  if (!inst->openglEnabled)
    return Refuse(fn, XR_ERROR_GRAPHICS_DEVICE_INVALID, "OpenGL binding given but XR_KHR_opengl_enable not enabled");
  if (!inst->requirementsCalled)
    return Refuse(fn, XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING, "xrGetOpenGLGraphicsRequirementsKHR not called first");
  if (binding->hDC == nullptr || binding->hGLRC == nullptr)
    return Refuse(fn, XR_ERROR_GRAPHICS_DEVICE_INVALID, "hDC %p hGLRC %p", static_cast<void*>(binding->hDC),
                  static_cast<void*>(binding->hGLRC));
  // The binding's context must be current on the calling thread, since texture creation and the
  // version query below use whatever context is current.
  if (wglGetCurrentContext() != binding->hGLRC)
    return Refuse(fn, XR_ERROR_GRAPHICS_DEVICE_INVALID, "hGLRC %p is not current on this thread (current %p)",
                  static_cast<void*>(binding->hGLRC), static_cast<void*>(wglGetCurrentContext()));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  // The version string is read as "major.minor": "4.5 (Core Profile)" gives 45 and passes, while
  // "2.0" gives 20 and is refused.
  if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2 || major * 10 + minor < 21)
    return Refuse(fn, XR_ERROR_GRAPHICS_DEVICE_INVALID, "GL version %s below 2.1", version ? version : "(none)");
  // Only one session per instance; a second create is refused while the first exists.
  for (auto& [h, other] : g_sessions)
    if (other.instance == Raw(instance))
      return Refuse(fn, XR_ERROR_LIMIT_REACHED, "the instance already has session %llu", static_cast<unsigned long long>(SerialOf(h)));
  Session s;
  s.instance = Raw(instance);
  s.dc = binding->hDC;
  s.rc = binding->hGLRC;
  // The function pointers are fetched now, while the binding's context is current, because
  // wglGetProcAddress answers for the current context.
  s.gl.texStorage2D = reinterpret_cast<PFNGLTEXSTORAGE2DPROC>(reinterpret_cast<void*>(wglGetProcAddress("glTexStorage2D")));
  s.gl.bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(reinterpret_cast<void*>(wglGetProcAddress("glBindBuffer")));
  s.gl.getTextureImage =
      reinterpret_cast<PFNGLGETTEXTUREIMAGEPROC>(reinterpret_cast<void*>(wglGetProcAddress("glGetTextureImage")));
  uint64_t handle = MakeHandle(Kind::Session, NextSerial());
  // `stored` refers to the map entry, so QueueState updates the session kept in the map, not the
  // local copy.
  Session& stored = g_sessions[handle] = s;
  // The new session starts with IDLE queued. Polling it queues READY, and xrBeginSession needs
  // that READY to have been polled.
  QueueState(handle, stored, XR_SESSION_STATE_IDLE);
  *session = ToHandle<XrSession>(handle);
  return Done(fn, XR_SUCCESS, "session=%llu GL %d.%d", static_cast<unsigned long long>(SerialOf(handle)), major, minor);
  SL_CATCH("xrCreateSession")
}

XRAPI_ATTR XrResult XRAPI_CALL DestroySession(XrSession session) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrDestroySession";
  SL_SESSION(fn, session)
  (void)s;
  DestroySessionObject(fn, Raw(session));
  return Done(fn, XR_SUCCESS, "session=%llu", static_cast<unsigned long long>(SerialOf(Raw(session))));
  SL_CATCH("xrDestroySession")
}

XRAPI_ATTR XrResult XRAPI_CALL BeginSession(XrSession session, const XrSessionBeginInfo* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrBeginSession";
  SL_SESSION(fn, session)
  if (!TypeIs(info, XR_TYPE_SESSION_BEGIN_INFO)) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "begin info missing or of a wrong type");
  // Loss is checked before the other rules, so a lost session always answers SESSION_LOST.
  if (s->lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return Refuse(fn, XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED, "view configuration %d",
                  static_cast<int>(info->primaryViewConfigurationType));
  if (s->running) return Refuse(fn, XR_ERROR_SESSION_RUNNING, "session already running");
  // The application must have polled READY. Merely having it in the queue is not enough.
  if (s->state != XR_SESSION_STATE_READY)
    return Refuse(fn, XR_ERROR_SESSION_NOT_READY, "session state %s (READY not yet polled)", StateName(s->state));
  s->running = true;
  s->exitRequested = false;
  s->step = FrameStep::None;
  return Done(fn, XR_SUCCESS, "PRIMARY_STEREO");
  SL_CATCH("xrBeginSession")
}

XRAPI_ATTR XrResult XRAPI_CALL RequestExitSession(XrSession session) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrRequestExitSession";
  SL_SESSION(fn, session)
  if (s->lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  if (!s->running) return Refuse(fn, XR_ERROR_SESSION_NOT_RUNNING, "session not running");
  // A second request while the first is still pending queues nothing more.
  if (!s->exitRequested) {
    s->exitRequested = true;
    // Down the states one by one, as a runtime leaves them.
    if (s->queued == XR_SESSION_STATE_FOCUSED) QueueState(Raw(session), *s, XR_SESSION_STATE_VISIBLE);
    // The checks chain: with FOCUSED queued, the session queues VISIBLE, then SYNCHRONIZED, then
    // STOPPING.
    if (s->queued == XR_SESSION_STATE_VISIBLE) QueueState(Raw(session), *s, XR_SESSION_STATE_SYNCHRONIZED);
    // A session begun but not yet waited on still has READY as its last queued state, so it too
    // passes through SYNCHRONIZED before STOPPING.
    if (s->queued == XR_SESSION_STATE_READY) QueueState(Raw(session), *s, XR_SESSION_STATE_SYNCHRONIZED);
    QueueState(Raw(session), *s, XR_SESSION_STATE_STOPPING);
  }
  return Done(fn, XR_SUCCESS, "");
  SL_CATCH("xrRequestExitSession")
}

XRAPI_ATTR XrResult XRAPI_CALL EndSession(XrSession session) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrEndSession";
  SL_SESSION(fn, session)
  if (s->lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  if (!s->running) return Refuse(fn, XR_ERROR_SESSION_NOT_RUNNING, "session not running");
  // STOPPING must have been polled, so ending straight after xrRequestExitSession, before polling,
  // is refused.
  if (s->state != XR_SESSION_STATE_STOPPING)
    return Refuse(fn, XR_ERROR_SESSION_NOT_STOPPING, "session state %s (STOPPING not yet polled)", StateName(s->state));
  s->running = false;
  s->step = FrameStep::None;
  // Polling the IDLE queued next will queue EXITING.
  s->exitOnIdle = true;
  QueueState(Raw(session), *s, XR_SESSION_STATE_IDLE);
  return Done(fn, XR_SUCCESS, "");
  SL_CATCH("xrEndSession")
}

// ---- spaces

XRAPI_ATTR XrResult XRAPI_CALL EnumerateReferenceSpaces(XrSession session, uint32_t capacity, uint32_t* countOutput,
                                                        XrReferenceSpaceType* spaces) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrEnumerateReferenceSpaces";
  SL_SESSION(fn, session)
  if (s->lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  static const XrReferenceSpaceType kinds[] = {XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL,
                                               XR_REFERENCE_SPACE_TYPE_STAGE};
  // Always the same three spaces, in the order VIEW, LOCAL, STAGE.
  return Enumerate(fn, capacity, countOutput, spaces, 3, [](XrReferenceSpaceType& t, uint32_t i) {
    t = kinds[i];
    return true;
  });
  SL_CATCH("xrEnumerateReferenceSpaces")
}

XRAPI_ATTR XrResult XRAPI_CALL CreateReferenceSpace(XrSession session, const XrReferenceSpaceCreateInfo* info, XrSpace* space) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrCreateReferenceSpace";
  SL_SESSION(fn, session)
  if (!TypeIs(info, XR_TYPE_REFERENCE_SPACE_CREATE_INFO) || space == nullptr)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "create info missing or of a wrong type, or null output");
  if (s->lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  XrReferenceSpaceType type = info->referenceSpaceType;
  if (type != XR_REFERENCE_SPACE_TYPE_VIEW && type != XR_REFERENCE_SPACE_TYPE_LOCAL && type != XR_REFERENCE_SPACE_TYPE_STAGE)
    return Refuse(fn, XR_ERROR_REFERENCE_SPACE_UNSUPPORTED, "reference space %d", static_cast<int>(type));
  // The pose must be finite with a unit quaternion, so the all-zero pose is refused.
  if (!ValidPose(info->poseInReferenceSpace))
    return Refuse(fn, XR_ERROR_POSE_INVALID, "pose %s", PoseText(info->poseInReferenceSpace).c_str());
  uint64_t handle = MakeHandle(Kind::Space, NextSerial());
  // The pose is stored as the space's offset within its reference space.
  g_spaces[handle] = Space{Raw(session), type, info->poseInReferenceSpace};
  *space = ToHandle<XrSpace>(handle);
  return Done(fn, XR_SUCCESS, "%s pose=%s space=%llu", SpaceName(type), PoseText(info->poseInReferenceSpace).c_str(),
              static_cast<unsigned long long>(SerialOf(handle)));
  SL_CATCH("xrCreateReferenceSpace")
}

XRAPI_ATTR XrResult XRAPI_CALL GetReferenceSpaceBoundsRect(XrSession session, XrReferenceSpaceType type, XrExtent2Df* bounds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrGetReferenceSpaceBoundsRect";
  SL_SESSION(fn, session)
  if (s->lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  if (bounds == nullptr) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "bounds is null");
  if (type != XR_REFERENCE_SPACE_TYPE_VIEW && type != XR_REFERENCE_SPACE_TYPE_LOCAL && type != XR_REFERENCE_SPACE_TYPE_STAGE)
    return Refuse(fn, XR_ERROR_REFERENCE_SPACE_UNSUPPORTED, "reference space %d", static_cast<int>(type));
  // Only STAGE has bounds, 3 m by 3 m. Other spaces report a zero extent with
  // XR_SPACE_BOUNDS_UNAVAILABLE.
  if (type != XR_REFERENCE_SPACE_TYPE_STAGE) {
    *bounds = {0.0f, 0.0f};
    return XR_SPACE_BOUNDS_UNAVAILABLE;
  }
  *bounds = {3.0f, 3.0f};
  return XR_SUCCESS;
  SL_CATCH("xrGetReferenceSpaceBoundsRect")
}

XrPosef SpaceInStage(const Space& space) {
  XrPosef origin = Identity();
  if (space.type == XR_REFERENCE_SPACE_TYPE_LOCAL) origin.position.y = kLocalAboveStage;
  // VIEW's origin is the head pose from the current control values, so located VIEW spaces follow
  // changes to head_yaw and head_position.
  if (space.type == XR_REFERENCE_SPACE_TYPE_VIEW) origin = HeadInStage();
  // The offset is taken in the space's own frame. A VIEW space offset to (0,0,-1) with yaw 90
  // lands at (-1,1.6,0) in STAGE.
  return Compose(origin, space.offset);
}

XRAPI_ATTR XrResult XRAPI_CALL LocateSpace(XrSpace space, XrSpace baseSpace, XrTime time, XrSpaceLocation* location) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrLocateSpace";
  Space* located = FindSpace(space);
  Space* base = FindSpace(baseSpace);
  if (located == nullptr || base == nullptr)
    return Refuse(fn, XR_ERROR_HANDLE_INVALID, "unknown space 0x%llx or base space 0x%llx",
                  static_cast<unsigned long long>(Raw(space)), static_cast<unsigned long long>(Raw(baseSpace)));
  if (located->session != base->session) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "spaces of two sessions");
  if (!TypeIs(location, XR_TYPE_SPACE_LOCATION)) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "location missing or of a wrong type");
  // A missing session here would make at() throw, and that exception becomes a RUNTIME_FAILURE.
  if (g_sessions.at(located->session).lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  // Only a positive time is required; the pose does not depend on the time given.
  if (time <= 0) return Refuse(fn, XR_ERROR_TIME_INVALID, "time %lld", static_cast<long long>(time));
  RefreshControl();
  // Both spaces are expressed in STAGE and then the located one is put into the base's frame. With
  // defaults, VIEW in LOCAL comes out at (0,0,0), and VIEW in STAGE at (0,1.6,0).
  location->pose = Compose(Invert(SpaceInStage(*base)), SpaceInStage(*located));
  location->locationFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                            XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
  // A chained velocity structure is filled with zeros and marked valid, since the head never moves
  // between frames.
  if (auto* velocity = const_cast<XrSpaceVelocity*>(
          static_cast<const XrSpaceVelocity*>(FindInChain(location->next, XR_TYPE_SPACE_VELOCITY)))) {
    velocity->velocityFlags = XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT;
    velocity->linearVelocity = {0, 0, 0};
    velocity->angularVelocity = {0, 0, 0};
  }
  return Done(fn, XR_SUCCESS, "%s in %s pose=%s", SpaceName(located->type), SpaceName(base->type),
              PoseText(location->pose).c_str());
  SL_CATCH("xrLocateSpace")
}

XRAPI_ATTR XrResult XRAPI_CALL DestroySpace(XrSpace space) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrDestroySpace";
  if (FindSpace(space) == nullptr)
    return Refuse(fn, XR_ERROR_HANDLE_INVALID, "unknown space 0x%llx", static_cast<unsigned long long>(Raw(space)));
  g_spaces.erase(Raw(space));
  return Done(fn, XR_SUCCESS, "space=%llu", static_cast<unsigned long long>(SerialOf(Raw(space))));
  SL_CATCH("xrDestroySpace")
}

XRAPI_ATTR XrResult XRAPI_CALL LocateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* viewState,
                                           uint32_t capacity, uint32_t* countOutput, XrView* views) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrLocateViews";
  SL_SESSION(fn, session)
  if (!TypeIs(info, XR_TYPE_VIEW_LOCATE_INFO) || !TypeIs(viewState, XR_TYPE_VIEW_STATE))
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "locate info or view state missing or of a wrong type");
  if (s->lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return Refuse(fn, XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED, "view configuration %d", static_cast<int>(info->viewConfigurationType));
  if (info->displayTime <= 0) return Refuse(fn, XR_ERROR_TIME_INVALID, "time %lld", static_cast<long long>(info->displayTime));
  Space* base = FindSpace(info->space);
  if (base == nullptr || base->session != Raw(session))
    return Refuse(fn, XR_ERROR_HANDLE_INVALID, "unknown space 0x%llx", static_cast<unsigned long long>(Raw(info->space)));
  RefreshControl();
  // The head in the base space. With defaults and a LOCAL base this is the identity pose.
  XrPosef head = Compose(Invert(SpaceInStage(*base)), HeadInStage());
  XrResult r = Enumerate(fn, capacity, countOutput, views, 2, [&](XrView& v, uint32_t i) {
    if (v.type != XR_TYPE_VIEW) return false;
    XrPosef eye = Identity();
    // Index 0 is the left eye, 0.0315 m to the head's -x; index 1 is the right eye, at +x.
    eye.position.x = (i == 0 ? -0.5f : 0.5f) * kEyeSeparation;
    v.pose = Compose(head, eye);
    // Each angle is about 0.7854 rad, pi/4, so each eye sees 90 degrees horizontally and
    // vertically.
    v.fov = {-0.7854f, 0.7854f, 0.7854f, -0.7854f};
    return true;
  });
  // The view state is filled only when views were actually written, not on the size query.
  if (r == XR_SUCCESS && capacity > 0)
    viewState->viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                                XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
  return r;
  SL_CATCH("xrLocateViews")
}

// ---- swapchains

XRAPI_ATTR XrResult XRAPI_CALL EnumerateSwapchainFormats(XrSession session, uint32_t capacity, uint32_t* countOutput,
                                                         int64_t* formats) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrEnumerateSwapchainFormats";
  SL_SESSION(fn, session)
  if (s->lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  RefreshControl();
  // The list is copied at the call, so a control file change cannot alter it while it is being
  // written out.
  std::vector<int64_t> offered = g_control.formats;
  XrResult r = Enumerate(fn, capacity, countOutput, formats, static_cast<uint32_t>(offered.size()), [&](int64_t& f, uint32_t i) {
    f = offered[i];
    return true;
  });
  // Only the filling call is recorded, not the size query before it.
  if (r == XR_SUCCESS && capacity > 0) {
    std::string list;
    for (int64_t f : offered) list += Format("%s0x%llX", list.empty() ? "" : ",", static_cast<unsigned long long>(f));
    Done(fn, r, "%s", list.c_str());
  }
  return r;
  SL_CATCH("xrEnumerateSwapchainFormats")
}

XRAPI_ATTR XrResult XRAPI_CALL CreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* swapchain) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrCreateSwapchain";
  SL_SESSION(fn, session)
  if (!TypeIs(info, XR_TYPE_SWAPCHAIN_CREATE_INFO) || swapchain == nullptr)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "create info missing or of a wrong type, or null output");
  if (s->lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  RefreshControl();
  unsigned long long format = static_cast<unsigned long long>(info->format);
  if (info->createFlags != 0)
    return Refuse(fn, XR_ERROR_FEATURE_UNSUPPORTED, "createFlags 0x%llx", static_cast<unsigned long long>(info->createFlags));
  // The format must be in the current control list, so changing formats= between enumerating and
  // creating can turn a format away.
  if (std::find(g_control.formats.begin(), g_control.formats.end(), info->format) == g_control.formats.end())
    return Refuse(fn, XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED, "format 0x%llX not offered", format);
  // At least one of the two usages is needed, because a layer's images must be drawn or copied
  // into.
  if ((info->usageFlags & (XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT)) == 0)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "usage 0x%llx has neither COLOR_ATTACHMENT nor TRANSFER_DST",
                  static_cast<unsigned long long>(info->usageFlags));
  if (info->sampleCount != 1) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "sampleCount %u", info->sampleCount);
  if (info->arraySize != 1 || info->faceCount != 1 || info->mipCount != 1)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "arraySize %u faceCount %u mipCount %u", info->arraySize, info->faceCount,
                  info->mipCount);
  // Each side must be between 1 and 16384.
  if (info->width == 0 || info->height == 0 || info->width > kMaxSwapchainSize || info->height > kMaxSwapchainSize)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "size %ux%u", info->width, info->height);
  // The textures are created in the current context, so the current context must be the session's.
  if (wglGetCurrentContext() != s->rc)
    return Refuse(fn, XR_ERROR_GRAPHICS_DEVICE_INVALID, "the session's GL context is not current (current %p)",
                  static_cast<void*>(wglGetCurrentContext()));
  Swapchain sc;
  sc.session = Raw(session);
  sc.serial = NextSerial();
  sc.format = info->format;
  sc.width = info->width;
  sc.height = info->height;
  if (!CreateTextures(*s, sc))
    return Refuse(fn, XR_ERROR_RUNTIME_FAILURE, "GL could not make %ux%u textures of format 0x%llX", info->width, info->height, format);
  // The handle reuses the swapchain's serial, so its low 48 bits match sc.serial.
  uint64_t handle = MakeHandle(Kind::Swapchain, sc.serial);
  g_swapchains[handle] = sc;
  *swapchain = ToHandle<XrSwapchain>(handle);
  return Done(fn, XR_SUCCESS, "0x%llX %ux%u usage=0x%llx swapchain=%llu textures=%u,%u,%u", format, info->width, info->height,
              static_cast<unsigned long long>(info->usageFlags), static_cast<unsigned long long>(sc.serial), sc.textures[0],
              sc.textures[1], sc.textures[2]);
  SL_CATCH("xrCreateSwapchain")
}

XRAPI_ATTR XrResult XRAPI_CALL DestroySwapchain(XrSwapchain swapchain) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrDestroySwapchain";
  SL_SWAPCHAIN(fn, swapchain)
  (void)s;
  // The serial is copied first, because `sc` dangles once the object is erased.
  unsigned long long serial = sc->serial;
  DestroySwapchainObject(fn, Raw(swapchain));
  return Done(fn, XR_SUCCESS, "swapchain=%llu", serial);
  SL_CATCH("xrDestroySwapchain")
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* countOutput,
                                                        XrSwapchainImageBaseHeader* images) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrEnumerateSwapchainImages";
  SL_SWAPCHAIN(fn, swapchain)
  if (s.lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  // The caller's array is read as GL images, since GL is the only graphics binding accepted. Each
  // element's type is checked before it is written.
  auto* gl = reinterpret_cast<XrSwapchainImageOpenGLKHR*>(images);
  XrResult r = Enumerate(fn, capacity, countOutput, gl, kImageCount, [&](XrSwapchainImageOpenGLKHR& image, uint32_t i) {
    if (image.type != XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR) return false;
    image.image = sc->textures[i];
    return true;
  });
  if (r == XR_SUCCESS && capacity > 0) Done(fn, r, "swapchain=%llu count=%u", static_cast<unsigned long long>(sc->serial), kImageCount);
  return r;
  SL_CATCH("xrEnumerateSwapchainImages")
}

XRAPI_ATTR XrResult XRAPI_CALL AcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo* info,
                                                     uint32_t* index) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrAcquireSwapchainImage";
  SL_SWAPCHAIN(fn, swapchain)
  if (info != nullptr && info->type != XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "acquire info of a wrong type");
  if (index == nullptr) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "index output is null");
  if (s.lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  unsigned long long serial = sc->serial;
  // Three acquires without releases fill every slot, so a fourth finds slot 0 still Acquired and
  // is refused.
  if (sc->images[sc->nextAcquire] != ImageState::Free)
    return Refuse(fn, XR_ERROR_CALL_ORDER_INVALID, "swapchain=%llu all %u images acquired and not released", serial, kImageCount);
  uint32_t i = sc->nextAcquire;
  sc->images[i] = ImageState::Acquired;
  sc->acquiredOrder.push_back(i);
  // The index moves on round robin, 0, 1, 2, 0, whatever was acquired before.
  sc->nextAcquire = (i + 1) % kImageCount;
  *index = i;
  return Done(fn, XR_SUCCESS, "swapchain=%llu index=%u", serial, i);
  SL_CATCH("xrAcquireSwapchainImage")
}

XRAPI_ATTR XrResult XRAPI_CALL WaitSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageWaitInfo* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrWaitSwapchainImage";
  SL_SWAPCHAIN(fn, swapchain)
  if (!TypeIs(info, XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO)) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "wait info missing or of a wrong type");
  if (s.lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  unsigned long long serial = sc->serial;
  // One waited image at a time, the oldest acquired one.
  for (uint32_t i : sc->acquiredOrder)
    if (sc->images[i] == ImageState::Waited)
      return Refuse(fn, XR_ERROR_CALL_ORDER_INVALID, "swapchain=%llu image %u waited and not yet released", serial, i);
  // Waiting needs an outstanding acquire; the check above already refused a second wait.
  if (sc->acquiredOrder.empty()) return Refuse(fn, XR_ERROR_CALL_ORDER_INVALID, "swapchain=%llu no image acquired", serial);
  // The oldest acquired image is waited on, in acquire order, whatever index the caller has in
  // mind.
  uint32_t i = sc->acquiredOrder.front();
  // The images are ready as soon as acquired, so no timeout can expire.
  sc->images[i] = ImageState::Waited;
  return Done(fn, XR_SUCCESS, "swapchain=%llu index=%u timeout=%lld", serial, i, static_cast<long long>(info->timeout));
  SL_CATCH("xrWaitSwapchainImage")
}

XRAPI_ATTR XrResult XRAPI_CALL ReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrReleaseSwapchainImage";
  SL_SWAPCHAIN(fn, swapchain)
  if (info != nullptr && info->type != XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "release info of a wrong type");
  if (s.lost) return Simulate(fn, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)");
  unsigned long long serial = sc->serial;
  // Only the oldest image, and only once it has been waited on, can be released.
  if (sc->acquiredOrder.empty() || sc->images[sc->acquiredOrder.front()] != ImageState::Waited)
    return Refuse(fn, XR_ERROR_CALL_ORDER_INVALID, "swapchain=%llu no waited image to release", serial);
  uint32_t i = sc->acquiredOrder.front();
  sc->acquiredOrder.pop_front();
  sc->images[i] = ImageState::Free;
  // This index is the image xrEndFrame will read for any layer naming this swapchain.
  sc->lastReleased = static_cast<int>(i);
  return Done(fn, XR_SUCCESS, "swapchain=%llu index=%u", serial, i);
  SL_CATCH("xrReleaseSwapchainImage")
}

// ---- frames

#define SL_FRAME_SESSION(function)                                                  \
  SL_SESSION(function, session)                                                     \
  if (s->lost) return Simulate(function, XR_ERROR_SESSION_LOST, "session lost (LOSS_PENDING)"); \
  if (!s->running) return Refuse(function, XR_ERROR_SESSION_NOT_RUNNING, "session not running");

// Atomic because xrWaitFrame reads it before taking the lock.
std::atomic<XrTime> g_lastWaitReturn{0};

XRAPI_ATTR XrResult XRAPI_CALL WaitFrame(XrSession session, const XrFrameWaitInfo* info, XrFrameState* frameState) {
  // Pace like a headset, briefly, outside the lock.
  XrTime since = Now() - g_lastWaitReturn.load();
  // Sleeps for the rest of the period in whole milliseconds, capped at 4. If 3 ms have passed
  // since the last return, (11111111-3000000)/1000000 = 8, so it sleeps 4 ms. If the clock went
  // backwards, it does not sleep.
  if (since >= 0 && since < kFramePeriod) Sleep(static_cast<DWORD>(std::min<XrTime>((kFramePeriod - since) / 1000000, 4)));
  // The lock is taken after the sleep, so pacing one thread never blocks other calls.
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrWaitFrame";
  RefreshControl();
  SL_FRAME_SESSION(fn)
  if (info != nullptr && info->type != XR_TYPE_FRAME_WAIT_INFO) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "wait info of a wrong type");
  if (!TypeIs(frameState, XR_TYPE_FRAME_STATE)) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "frame state missing or of a wrong type");
  if (s->step != FrameStep::None)
    return Refuse(fn, XR_ERROR_CALL_ORDER_INVALID, "previous frame %s", s->step == FrameStep::Waited ? "waited but not begun" : "begun but not ended");
  XrTime now = Now();
  // The prediction never falls behind: each one is at least one period after the last, even if two
  // waits come within the same period.
  XrTime predicted = std::max(now + kFramePeriod, s->lastPredicted + kFramePeriod);
  s->lastPredicted = predicted;
  s->waitedTime = predicted;
  s->step = FrameStep::Waited;
  // After xrBeginSession, the first wait moves the session on from READY unless an exit is
  // pending.
  if (s->queued == XR_SESSION_STATE_READY && !s->exitRequested) QueueState(Raw(session), *s, XR_SESSION_STATE_SYNCHRONIZED);
  frameState->predictedDisplayTime = predicted;
  frameState->predictedDisplayPeriod = kFramePeriod;
  // Follows the polled state, so nothing should be rendered until the application has polled
  // VISIBLE.
  frameState->shouldRender = (s->state == XR_SESSION_STATE_VISIBLE || s->state == XR_SESSION_STATE_FOCUSED) ? XR_TRUE : XR_FALSE;
  // Stamped at return, so the next wait is paced from when this one handed control back.
  g_lastWaitReturn = Now();
  return Done(fn, XR_SUCCESS, "time=%lld shouldRender=%d state=%s", static_cast<long long>(predicted),
              frameState->shouldRender, StateName(s->state));
  SL_CATCH("xrWaitFrame")
}

XRAPI_ATTR XrResult XRAPI_CALL BeginFrame(XrSession session, const XrFrameBeginInfo* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrBeginFrame";
  SL_FRAME_SESSION(fn)
  if (info != nullptr && info->type != XR_TYPE_FRAME_BEGIN_INFO) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "begin info of a wrong type");
  // Beginning twice, or beginning without waiting first, are told apart in the record line.
  if (s->step != FrameStep::Waited)
    return Refuse(fn, XR_ERROR_CALL_ORDER_INVALID, "%s", s->step == FrameStep::None ? "no xrWaitFrame before" : "frame already begun");
  s->step = FrameStep::Begun;
  return Done(fn, XR_SUCCESS, "");
  SL_CATCH("xrBeginFrame")
}

const char* EyeName(XrEyeVisibility eye) {
  return eye == XR_EYE_VISIBILITY_LEFT ? "left" : eye == XR_EYE_VISIBILITY_RIGHT ? "right" : "both";
}

// Checks one layer's sub-image; fills the swapchain found.
XrResult CheckSubImage(const char* fn, uint32_t layer, uint64_t session, const XrSwapchainSubImage& sub, Swapchain*& found) {
  // The swapchain must belong to this session; a swapchain from another session counts as unknown.
  found = FindSwapchain(sub.swapchain);
  if (found == nullptr || found->session != session)
    return Refuse(fn, XR_ERROR_HANDLE_INVALID, "layer %u: unknown swapchain 0x%llx", layer, static_cast<unsigned long long>(Raw(sub.swapchain)));
  unsigned long long serial = found->serial;
  if (sub.imageArrayIndex != 0)
    return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "layer %u: imageArrayIndex %u of a swapchain of 1", layer, sub.imageArrayIndex);
  const XrRect2Di& r = sub.imageRect;
  // The rectangle must be non-empty and fit, with the sums done in 64 bits. On a 1832-wide
  // swapchain, offset.x 1000 with width 1000 reaches 2000 and is refused.
  if (r.offset.x < 0 || r.offset.y < 0 || r.extent.width <= 0 || r.extent.height <= 0 ||
      static_cast<int64_t>(r.offset.x) + r.extent.width > found->width ||
      static_cast<int64_t>(r.offset.y) + r.extent.height > found->height)
    return Refuse(fn, XR_ERROR_SWAPCHAIN_RECT_INVALID, "layer %u: rect %d,%d,%d,%d outside swapchain=%llu of %ux%u", layer,
                  r.offset.x, r.offset.y, r.extent.width, r.extent.height, serial, found->width, found->height);
  // A swapchain never released has no image to show.
  if (found->lastReleased < 0)
    return Refuse(fn, XR_ERROR_LAYER_INVALID, "layer %u: swapchain=%llu has no released image", layer, serial);
  // Every acquired image must have been released before the frame ends, not just the one shown.
  if (!found->acquiredOrder.empty())
    return Refuse(fn, XR_ERROR_LAYER_INVALID, "layer %u: swapchain=%llu has image %u acquired and not released", layer, serial,
                  found->acquiredOrder.front());
  return XR_SUCCESS;
}

// One line of the layer record per quad, and one per eye of a projection layer.
struct LayerRecord {
  const char* kind;
  XrEyeVisibility eye;
  uint64_t space;
  XrPosef pose;
  std::string extra;  // size or fov
  // Points into the caller's end info and into g_swapchains, so it is valid only during this call.
  const XrSwapchainSubImage* sub;
  Swapchain* swapchain;
};

XRAPI_ATTR XrResult XRAPI_CALL EndFrame(XrSession session, const XrFrameEndInfo* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrEndFrame";
  SL_FRAME_SESSION(fn)
  if (!TypeIs(info, XR_TYPE_FRAME_END_INFO)) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "end info missing or of a wrong type");
  if (s->step != FrameStep::Begun)
    return Refuse(fn, XR_ERROR_CALL_ORDER_INVALID, "%s", s->step == FrameStep::None ? "no xrWaitFrame and xrBeginFrame before" : "no xrBeginFrame before");
  if (info->displayTime <= 0) return Refuse(fn, XR_ERROR_TIME_INVALID, "displayTime %lld", static_cast<long long>(info->displayTime));
  // The display time must be exactly the value the last xrWaitFrame predicted.
  if (info->displayTime != s->waitedTime)
    return Refuse(fn, XR_ERROR_TIME_INVALID, "displayTime %lld is not the predicted %lld", static_cast<long long>(info->displayTime),
                  static_cast<long long>(s->waitedTime));
  if (info->environmentBlendMode != XR_ENVIRONMENT_BLEND_MODE_OPAQUE)
    return Refuse(fn, XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED, "blend mode %s", BlendName(info->environmentBlendMode));
  // Up to 16 layers are accepted; 17 is refused.
  if (info->layerCount > kMaxLayers) return Refuse(fn, XR_ERROR_LAYER_LIMIT_EXCEEDED, "%u layers", info->layerCount);
  if (info->layerCount > 0 && info->layers == nullptr) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "layers array is null");
  // Any layer flag outside these three bits is refused.
  const XrCompositionLayerFlags knownFlags = XR_COMPOSITION_LAYER_CORRECT_CHROMATIC_ABERRATION_BIT |
                                             XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT |
                                             XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;
  // Every layer is checked before anything is counted or written, so a refused frame leaves the
  // session still Begun and writes no images.
  std::vector<LayerRecord> records;
  for (uint32_t i = 0; i < info->layerCount; ++i) {
    const XrCompositionLayerBaseHeader* header = info->layers[i];
    if (header == nullptr) return Refuse(fn, XR_ERROR_LAYER_INVALID, "layer %u is null", i);
    if (header->type != XR_TYPE_COMPOSITION_LAYER_QUAD && header->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
      const char* name = StructureTypeName(header->type);
      return Refuse(fn, XR_ERROR_LAYER_INVALID, "layer %u of type %s (%d): only QUAD and PROJECTION are accepted", i,
                    name ? name : "unknown", static_cast<int>(header->type));
    }
    if (header->layerFlags & ~knownFlags)
      return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "layer %u: layerFlags 0x%llx", i, static_cast<unsigned long long>(header->layerFlags));
    Space* space = FindSpace(header->space);
    if (space == nullptr || space->session != Raw(session))
      return Refuse(fn, XR_ERROR_HANDLE_INVALID, "layer %u: unknown space 0x%llx", i, static_cast<unsigned long long>(Raw(header->space)));
    if (header->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
      auto* quad = reinterpret_cast<const XrCompositionLayerQuad*>(header);
      if (quad->eyeVisibility != XR_EYE_VISIBILITY_BOTH && quad->eyeVisibility != XR_EYE_VISIBILITY_LEFT &&
          quad->eyeVisibility != XR_EYE_VISIBILITY_RIGHT)
        return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "layer %u: eyeVisibility %d", i, static_cast<int>(quad->eyeVisibility));
      if (!ValidPose(quad->pose)) return Refuse(fn, XR_ERROR_POSE_INVALID, "layer %u: pose %s", i, PoseText(quad->pose).c_str());
      // Written as negated tests, so a NaN size is refused along with zero or negative sizes.
      if (!(quad->size.width > 0.0f) || !(quad->size.height > 0.0f) || !std::isfinite(quad->size.width) ||
          !std::isfinite(quad->size.height))
        return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "layer %u: size %.4f,%.4f", i, quad->size.width, quad->size.height);
      Swapchain* sc = nullptr;
      XrResult r = CheckSubImage(fn, i, Raw(session), quad->subImage, sc);
      if (XR_FAILED(r)) return r;
      char size[64];
      std::snprintf(size, sizeof size, "size=%.4f,%.4f", quad->size.width, quad->size.height);
      records.push_back({"quad", quad->eyeVisibility, Raw(header->space), quad->pose, size, &quad->subImage, sc});
    } else {
      auto* projection = reinterpret_cast<const XrCompositionLayerProjection*>(header);
      // A stereo projection layer needs exactly two views.
      if (projection->viewCount != 2 || projection->views == nullptr)
        return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "layer %u: %u projection views for a stereo configuration", i, projection->viewCount);
      for (uint32_t v = 0; v < 2; ++v) {
        const XrCompositionLayerProjectionView& view = projection->views[v];
        if (view.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW)
          return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "layer %u: view %u of a wrong type", i, v);
        if (!ValidPose(view.pose)) return Refuse(fn, XR_ERROR_POSE_INVALID, "layer %u view %u: pose %s", i, v, PoseText(view.pose).c_str());
        Swapchain* sc = nullptr;
        XrResult r = CheckSubImage(fn, i, Raw(session), view.subImage, sc);
        if (XR_FAILED(r)) return r;
        char fov[96];
        std::snprintf(fov, sizeof fov, "fov=%.4f,%.4f,%.4f,%.4f", view.fov.angleLeft, view.fov.angleRight, view.fov.angleUp,
                      view.fov.angleDown);
        // View 0 is recorded as the left eye and view 1 as the right.
        records.push_back({"projection", v == 0 ? XR_EYE_VISIBILITY_LEFT : XR_EYE_VISIBILITY_RIGHT, Raw(header->space), view.pose,
                           fov, &view.subImage, sc});
      }
    }
  }

  // Counts successful frame ends for this session only; the count starts at 1 for the first one.
  uint64_t frame = ++s->framesEnded;
  s->step = FrameStep::None;
  // The frame line goes to xr_calls.txt before any image is read, so it is there even if reading
  // fails.
  Done(fn, XR_SUCCESS, "frame=%llu layers=%u blend=%s", static_cast<unsigned long long>(frame), info->layerCount,
       BlendName(info->environmentBlendMode));
  // A frame with no layers writes no layer lines and reads no images.
  if (!records.empty()) {
    Layers("frame %llu layers=%u blend=%s", static_cast<unsigned long long>(frame), info->layerCount,
           BlendName(info->environmentBlendMode));
    // Read in the session's context; a runtime may make it current itself when it is not.
    HGLRC previousRc = wglGetCurrentContext();
    HDC previousDc = wglGetCurrentDC();
    bool readable = false;
    if (g_control.images) {
      // Reading needs the session's context: either it is already current, or it is made current
      // with the session's device context.
      readable = previousRc == s->rc || wglMakeCurrent(s->dc, s->rc);
      if (!readable) Call("xrEndFrame frame=%llu images not read: the session's GL context could not be made current", static_cast<unsigned long long>(frame));
    }
    // Caches readbacks per texture, so two layers drawn from one texture cost a single read.
    std::map<GLuint, std::vector<uint8_t>> pixels;
    for (const LayerRecord& l : records) {
      const XrRect2Di& r = l.sub->imageRect;
      // Read from the last released image, which CheckSubImage has ensured exists.
      uint32_t index = static_cast<uint32_t>(l.swapchain->lastReleased);
      std::string image = "none";
      if (readable) {
        GLuint texture = l.swapchain->textures[index];
        auto found = pixels.find(texture);
        if (found == pixels.end()) {
          found = pixels.emplace(texture, std::vector<uint8_t>()).first;
          ReadTexture(s->gl, texture, l.swapchain->width, l.swapchain->height, found->second);
        }
        // The file is chosen by eye: quads shown to both eyes go to xr_layer_both.ppm. A later
        // layer for the same eye in the same frame overwrites the earlier one.
        std::wstring name = std::wstring(L"xr_layer_") + (l.eye == XR_EYE_VISIBILITY_LEFT ? L"left" : l.eye == XR_EYE_VISIBILITY_RIGHT ? L"right" : L"both") + L".ppm";
        if (WritePpm(name.c_str(), found->second, l.swapchain->width, r))
          image = std::string("xr_layer_") + EyeName(l.eye) + ".ppm";
        else
          image = "unwritten";
      }
      Layers("%s eye=%s space=%s pose=%s %s swapchain=%llu rect=%d,%d,%d,%d array=%u index=%u format=0x%llX image=%s frame=%llu", l.kind,
             EyeName(l.eye), SpaceName(g_spaces.at(l.space).type), PoseText(l.pose).c_str(), l.extra.c_str(),
             static_cast<unsigned long long>(l.swapchain->serial), r.offset.x, r.offset.y, r.extent.width, r.extent.height,
             l.sub->imageArrayIndex, index, static_cast<unsigned long long>(l.swapchain->format), image.c_str(),
             static_cast<unsigned long long>(frame));
    }
    // The caller's context is made current again only if this call switched away from it.
    if (readable && previousRc != s->rc) wglMakeCurrent(previousDc, previousRc);
  }

  // The session's state goes up one step per frame the application has seen the last one.
  if (!s->exitRequested) {
    // The state rises one step per frame once the application has polled the last one. Polled
    // SYNCHRONIZED leads to VISIBLE; polled VISIBLE leads to FOCUSED at a later frame.
    if (s->state == XR_SESSION_STATE_SYNCHRONIZED && s->queued == XR_SESSION_STATE_SYNCHRONIZED)
      QueueState(Raw(session), *s, XR_SESSION_STATE_VISIBLE);
    else if (s->state == XR_SESSION_STATE_VISIBLE && s->queued == XR_SESSION_STATE_VISIBLE)
      QueueState(Raw(session), *s, XR_SESSION_STATE_FOCUSED);
  }
  uint32_t loseAfter = g_control.loseSessionAfter;
  // Fires only on exactly the N-th frame and only once per value per process. With
  // lose_session_after=3, the third frame end loses the session, and a new session reaching frame
  // 3 is not lost again.
  if (loseAfter != 0 && frame == loseAfter && !LossSpent(loseAfter)) {
    SpendLoss(loseAfter);
    s->lost = true;
    // From here on almost every call on the session answers SESSION_LOST, recorded as SIMULATED.
    QueueState(Raw(session), *s, XR_SESSION_STATE_LOSS_PENDING);
    Call("SESSION LOST session=%llu after frame %llu (control lose_session_after=%u)",
         static_cast<unsigned long long>(SerialOf(Raw(session))), static_cast<unsigned long long>(frame), loseAfter);
  }
  // The frame itself still succeeds even when it triggered the loss.
  return XR_SUCCESS;
  SL_CATCH("xrEndFrame")
}

// Core functions this double does not implement answer so, and say so, instead of the loader
// calling a null pointer. Their arguments are ignored (the caller cleans the stack on x64).
#define SL_NOT_IMPLEMENTED(name)                                                                  \
  XRAPI_ATTR XrResult XRAPI_CALL NotImplemented_##name() {                                        \
    std::lock_guard<std::mutex> lock(g_mutex);                                                    \
    SL_TRY                                                                                        \
    return Refuse(#name, XR_ERROR_FUNCTION_UNSUPPORTED, "actions are not implemented by the double"); \
    SL_CATCH(#name)                                                                               \
  }
// This one list generates both the stub functions and their table entries, so the two cannot drift
// apart.
#define SL_ACTION_FUNCTIONS(_)                                                                                          \
  _(xrCreateActionSpace) _(xrCreateActionSet) _(xrDestroyActionSet) _(xrCreateAction) _(xrDestroyAction)              \
  _(xrSuggestInteractionProfileBindings) _(xrAttachSessionActionSets) _(xrGetCurrentInteractionProfile)                \
  _(xrGetActionStateBoolean) _(xrGetActionStateFloat) _(xrGetActionStateVector2f) _(xrGetActionStatePose)              \
  _(xrSyncActions) _(xrEnumerateBoundSourcesForAction) _(xrGetInputSourceLocalizedName) _(xrApplyHapticFeedback)       \
  _(xrStopHapticFeedback)
SL_ACTION_FUNCTIONS(SL_NOT_IMPLEMENTED)

XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

// One row of the name table that xrGetInstanceProcAddr searches by exact name.
struct Entry {
  const char* name;
  PFN_xrVoidFunction function;
  bool global;  // reachable with a null instance
  bool opengl;  // needs XR_KHR_opengl_enable
};

#define SL_FN(f) reinterpret_cast<PFN_xrVoidFunction>(f)
// Only the three rows marked global can be fetched without an instance. The GL requirements row
// also needs the extension enabled on the instance.
const Entry kEntries[] = {
    {"xrGetInstanceProcAddr", SL_FN(GetInstanceProcAddr), false, false},
    {"xrEnumerateApiLayerProperties", SL_FN(EnumerateApiLayerProperties), true, false},
    {"xrEnumerateInstanceExtensionProperties", SL_FN(EnumerateInstanceExtensionProperties), true, false},
    {"xrCreateInstance", SL_FN(CreateInstance), true, false},
    {"xrDestroyInstance", SL_FN(DestroyInstance), false, false},
    {"xrGetInstanceProperties", SL_FN(GetInstanceProperties), false, false},
    {"xrPollEvent", SL_FN(PollEvent), false, false},
    {"xrResultToString", SL_FN(ResultToString), false, false},
    {"xrStructureTypeToString", SL_FN(StructureTypeToString), false, false},
    {"xrStringToPath", SL_FN(StringToPath), false, false},
    {"xrPathToString", SL_FN(PathToString), false, false},
    {"xrGetSystem", SL_FN(GetSystem), false, false},
    {"xrGetSystemProperties", SL_FN(GetSystemProperties), false, false},
    {"xrEnumerateViewConfigurations", SL_FN(EnumerateViewConfigurations), false, false},
    {"xrGetViewConfigurationProperties", SL_FN(GetViewConfigurationProperties), false, false},
    {"xrEnumerateViewConfigurationViews", SL_FN(EnumerateViewConfigurationViews), false, false},
    {"xrEnumerateEnvironmentBlendModes", SL_FN(EnumerateEnvironmentBlendModes), false, false},
    {"xrGetOpenGLGraphicsRequirementsKHR", SL_FN(GetOpenGLGraphicsRequirementsKHR), false, true},
    {"xrCreateSession", SL_FN(CreateSession), false, false},
    {"xrDestroySession", SL_FN(DestroySession), false, false},
    {"xrBeginSession", SL_FN(BeginSession), false, false},
    {"xrEndSession", SL_FN(EndSession), false, false},
    {"xrRequestExitSession", SL_FN(RequestExitSession), false, false},
    {"xrEnumerateReferenceSpaces", SL_FN(EnumerateReferenceSpaces), false, false},
    {"xrCreateReferenceSpace", SL_FN(CreateReferenceSpace), false, false},
    {"xrGetReferenceSpaceBoundsRect", SL_FN(GetReferenceSpaceBoundsRect), false, false},
    {"xrLocateSpace", SL_FN(LocateSpace), false, false},
    {"xrDestroySpace", SL_FN(DestroySpace), false, false},
    {"xrLocateViews", SL_FN(LocateViews), false, false},
    {"xrEnumerateSwapchainFormats", SL_FN(EnumerateSwapchainFormats), false, false},
    {"xrCreateSwapchain", SL_FN(CreateSwapchain), false, false},
    {"xrDestroySwapchain", SL_FN(DestroySwapchain), false, false},
    {"xrEnumerateSwapchainImages", SL_FN(EnumerateSwapchainImages), false, false},
    {"xrAcquireSwapchainImage", SL_FN(AcquireSwapchainImage), false, false},
    {"xrWaitSwapchainImage", SL_FN(WaitSwapchainImage), false, false},
    {"xrReleaseSwapchainImage", SL_FN(ReleaseSwapchainImage), false, false},
    {"xrWaitFrame", SL_FN(WaitFrame), false, false},
    {"xrBeginFrame", SL_FN(BeginFrame), false, false},
    {"xrEndFrame", SL_FN(EndFrame), false, false},
#define SL_ENTRY(name) {#name, SL_FN(NotImplemented_##name), false, false},
    SL_ACTION_FUNCTIONS(SL_ENTRY)
#undef SL_ENTRY
};

XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SL_TRY
  const char* fn = "xrGetInstanceProcAddr";
  // The output is cleared first, so every failure after this leaves null in it.
  if (function == nullptr || name == nullptr) return Refuse(fn, XR_ERROR_VALIDATION_FAILURE, "null name or output");
  *function = nullptr;
  const Entry* entry = nullptr;
  // Names in the table are unique, so the last match is the only match.
  for (const Entry& e : kEntries)
    if (std::strcmp(e.name, name) == 0) entry = &e;
  // With a null instance, only the global entries are reachable. Any other name is refused, even
  // one the table has.
  if (instance == XR_NULL_HANDLE) {
    if (entry != nullptr && entry->global) {
      *function = entry->function;
      return XR_SUCCESS;
    }
    return Refuse(fn, XR_ERROR_HANDLE_INVALID, "%s asked with a null instance", name);
  }
  // A non-null instance must be one that is currently alive.
  Instance* inst = FindInstance(instance);
  if (inst == nullptr)
    return Refuse(fn, XR_ERROR_HANDLE_INVALID, "%s asked with unknown instance 0x%llx", name, static_cast<unsigned long long>(Raw(instance)));
  // Not a refusal: the loader asks for every function it knows of.
  if (entry == nullptr) return Done(fn, XR_ERROR_FUNCTION_UNSUPPORTED, "UNSUPPORTED %s", name);
  // The GL function stays hidden unless this instance enabled the extension.
  if (entry->opengl && !inst->openglEnabled)
    return Done(fn, XR_ERROR_FUNCTION_UNSUPPORTED, "UNSUPPORTED %s (XR_KHR_opengl_enable not enabled)", name);
  *function = entry->function;
  return XR_SUCCESS;
  SL_CATCH("xrGetInstanceProcAddr")
}

}  // namespace

extern "C" __declspec(dllexport) XrResult XRAPI_CALL xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loaderInfo,
                                                                                        XrNegotiateRuntimeRequest* runtimeRequest) {
  std::lock_guard<std::mutex> lock(g_mutex);
  try {
    const char* fn = "xrNegotiateLoaderRuntimeInterface";
    if (loaderInfo == nullptr || runtimeRequest == nullptr) return Refuse(fn, XR_ERROR_INITIALIZATION_FAILED, "null argument");
    // The loader's record must carry the expected tag, version and exact size before any other
    // field is read.
    if (loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO || loaderInfo->structVersion != XR_LOADER_INFO_STRUCT_VERSION ||
        loaderInfo->structSize != sizeof(XrNegotiateLoaderInfo))
      return Refuse(fn, XR_ERROR_INITIALIZATION_FAILED, "loader info type %d version %u size %zu", static_cast<int>(loaderInfo->structType),
                    loaderInfo->structVersion, loaderInfo->structSize);
    if (runtimeRequest->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST ||
        runtimeRequest->structVersion != XR_RUNTIME_INFO_STRUCT_VERSION || runtimeRequest->structSize != sizeof(XrNegotiateRuntimeRequest))
      return Refuse(fn, XR_ERROR_INITIALIZATION_FAILED, "runtime request type %d version %u size %zu",
                    static_cast<int>(runtimeRequest->structType), runtimeRequest->structVersion, runtimeRequest->structSize);
    // The loader's interface range must include 1, the only interface version this runtime speaks.
    if (loaderInfo->minInterfaceVersion > XR_CURRENT_LOADER_RUNTIME_VERSION || loaderInfo->maxInterfaceVersion < XR_CURRENT_LOADER_RUNTIME_VERSION)
      return Refuse(fn, XR_ERROR_INITIALIZATION_FAILED, "interface versions %u..%u exclude %u", loaderInfo->minInterfaceVersion,
                    loaderInfo->maxInterfaceVersion, XR_CURRENT_LOADER_RUNTIME_VERSION);
    // The loader's API range must overlap 1.0 up to the headers' current version.
    if (loaderInfo->minApiVersion > XR_CURRENT_API_VERSION || loaderInfo->maxApiVersion < XR_MAKE_VERSION(1, 0, 0))
      return Refuse(fn, XR_ERROR_INITIALIZATION_FAILED, "API versions 0x%llx..0x%llx exclude 1.0",
                    static_cast<unsigned long long>(loaderInfo->minApiVersion), static_cast<unsigned long long>(loaderInfo->maxApiVersion));
    runtimeRequest->runtimeInterfaceVersion = XR_CURRENT_LOADER_RUNTIME_VERSION;
    runtimeRequest->runtimeApiVersion = XR_CURRENT_API_VERSION;
    // From here on the loader reaches every other function through this one.
    runtimeRequest->getInstanceProcAddr = GetInstanceProcAddr;
    return Done(fn, XR_SUCCESS, "interface=%u api=1.0.%u", XR_CURRENT_LOADER_RUNTIME_VERSION,
                static_cast<unsigned>(XR_VERSION_PATCH(XR_CURRENT_API_VERSION)));
  } catch (...) {
    return Refuse("xrNegotiateLoaderRuntimeInterface", XR_ERROR_RUNTIME_FAILURE, "exception caught");
  }
}
