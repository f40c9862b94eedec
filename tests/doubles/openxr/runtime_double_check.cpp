// Checks the OpenXR runtime double: loads it from runtime.json as the loader does (LoadLibrary,
// xrNegotiateLoaderRuntimeInterface, xrGetInstanceProcAddr), makes a hidden window with a WGL
// context and runs a table of scenarios: the valid sequence with its records and images, and
// each refusal the headset output relies on, asserting the exact XrResult and the REFUSED
// record. One line per scenario; exit code 1 on any failure.
//
// Usage: sl_openxr_runtime_check [runtime.json]   (default: runtime.json beside the program)
// Records go to .\xr_double_records (SL_XR_DOUBLE_DIR), emptied first.
#include <windows.h>

#include <GL/gl.h>
#include <GL/glext.h>

#define XR_USE_PLATFORM_WIN32
#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "loader_interface.h"
#include "result_names.h"

namespace {

// ---------------------------------------------------------------- plumbing

struct Failure {
  std::string what;
};

// Formats into a 2048-byte stack buffer. A longer message is cut to 2047 characters, because
// vsnprintf stops there and still ends the text with a null, so a failure message can lose its
// tail but never overruns.
std::string Printf(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// On a false condition this throws a Failure carrying the formatted message, and formats nothing
// otherwise. The do/while(0) wrapper makes it one statement, so it stays safe after an unbraced
// if. main catches Failure around each scenario, so a throw ends only the current scenario, and
// any Rig on the stack is destroyed while unwinding.
#define REQUIRE(cond, ...) \
  do {                     \
    if (!(cond)) throw Failure{Printf(__VA_ARGS__)}; \
  } while (0)


// Set once in main before any scenario runs. Every record path is built from it through Record,
// and main hands the same folder to the double through SL_XR_DOUBLE_DIR, so both sides agree on
// where the record files live.
std::wstring g_recordDir;

// Widens each byte to one wchar_t with no code page conversion. For ASCII text the wide string
// spells the same characters.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Reads the whole file in 64 KiB chunks until ReadFile fails or returns zero bytes. A file that
// cannot be opened, such as a record the double has not written yet, reads as an empty string
// rather than failing. The share flags let the file be opened while the double still holds it open
// for writing or deleting.
std::string ReadWhole(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// Builds the path of a named record file inside g_recordDir, for example xr_calls.txt becoming
// <records folder>\xr_calls.txt.
std::wstring Record(const wchar_t* name) { return g_recordDir + L"\\" + name; }

// Where each record file stood when a scenario began: its assertions read only what came after.
struct Marks {
  // Default member initializers run when a Marks is constructed, so declaring one at the top of a
  // scenario captures the record sizes at that moment. A record file that is missing counts as
  // size 0.
  size_t calls = ReadWhole(Record(L"xr_calls.txt")).size();
  size_t layers = ReadWhole(Record(L"xr_layers.txt")).size();
  // Returns only the bytes appended since the mark. This relies on the record files growing during
  // a scenario; main empties them only once, before the first scenario.
  std::string Calls() const { return ReadWhole(Record(L"xr_calls.txt")).substr(calls); }
  std::string Layers() const { return ReadWhole(Record(L"xr_layers.txt")).substr(layers); }
};

// Splits on '\n' without keeping the separators or a trailing empty piece. For example, "a\nb\n"
// gives {"a","b"}, "a\n\nb" gives {"a","","b"}, and an empty text gives no lines. A '\r' before
// the newline stays part of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A line matches when it starts with "<kind> <function>:" and ends with "-> " followed by
// ResultName(result). Whatever stands between the two is ignored. The size check before the tail
// comparison keeps a line shorter than the tail from matching.
bool HasLine(const std::string& calls, const char* kind, const char* function, XrResult result) {
  std::string head = std::string(kind) + " " + function + ":";
  std::string tail = std::string("-> ") + ResultName(result);
  for (const std::string& line : Lines(calls))
    if (line.compare(0, head.size(), head) == 0 && line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  return false;
}

// A REFUSED line is the double's record of a call it rejected as misuse, and the refusal scenarios
// assert it for the exact function and result.
bool HasRefusal(const std::string& calls, const char* function, XrResult result) {
  return HasLine(calls, "REFUSED", function, result);
}

// A SIMULATED line records a failure the double produced on purpose, such as a headset switched
// off or a session loss set up through the control file. These are kept apart from REFUSED lines,
// which the scenarios count separately.
bool HasSimulated(const std::string& calls, const char* function, XrResult result) {
  return HasLine(calls, "SIMULATED", function, result);
}

// Counts every line that starts with "REFUSED " (eight characters, including the space), whatever
// function or result follows. The scenarios that must draw no refusal compare this count with 0.
int CountRefusals(const std::string& calls) {
  int n = 0;
  for (const std::string& line : Lines(calls))
    if (line.compare(0, 8, "REFUSED ") == 0) ++n;
  return n;
}

// CREATE_ALWAYS truncates any earlier control file, so each call replaces every setting. For
// example, writing "headset=1\n" after "headset=0\n" leaves only headset=1. A file that cannot be
// created fails the scenario.
void WriteControl(const std::string& text) {
  std::wstring path = Record(L"xr_control.txt");
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  REQUIRE(file != INVALID_HANDLE_VALUE, "cannot write the control file");
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Deleting a control file that does not exist is harmless here, because the result is ignored.
// main also calls this after every scenario, so no setting carries over into the next one.
void ClearControl() { DeleteFileW(Record(L"xr_control.txt").c_str()); }

// ---------------------------------------------------------------- the runtime, as a loader sees it

PFN_xrGetInstanceProcAddr g_gipa = nullptr;
// Taken from the DLL's export in main. g_gipa above is filled only by the Negotiation scenario,
// and every later scenario is skipped while g_gipa is still null.
PFN_xrNegotiateLoaderRuntimeInterface g_negotiate = nullptr;

// The core functions every instance must provide, written as one list so that the Api members and
// the loading code in LoadApi are produced from the same names and cannot drift apart.
#define SL_XR_FUNCTIONS(_)                                                                                        \
  _(xrDestroyInstance) _(xrGetInstanceProperties) _(xrPollEvent) _(xrResultToString) _(xrGetSystem)              \
  _(xrGetSystemProperties) _(xrEnumerateViewConfigurations) _(xrEnumerateViewConfigurationViews)                \
  _(xrEnumerateEnvironmentBlendModes) _(xrCreateSession) _(xrDestroySession) _(xrBeginSession) _(xrEndSession)  \
  _(xrRequestExitSession) _(xrEnumerateReferenceSpaces) _(xrCreateReferenceSpace) _(xrLocateSpace)              \
  _(xrDestroySpace) _(xrEnumerateSwapchainFormats) _(xrCreateSwapchain) _(xrDestroySwapchain)                   \
  _(xrEnumerateSwapchainImages) _(xrAcquireSwapchainImage) _(xrWaitSwapchainImage) _(xrReleaseSwapchainImage)   \
  _(xrWaitFrame) _(xrBeginFrame) _(xrEndFrame) _(xrLocateViews)

// One typed pointer per listed function, each fetched for one instance. The OpenGL requirements
// function is kept outside the list because it is reachable only when XR_KHR_opengl_enable was
// enabled, and ProcAddresses expects it to be refused otherwise.
struct Api {
#define SL_MEMBER(name) PFN_##name name = nullptr;
  SL_XR_FUNCTIONS(SL_MEMBER)
#undef SL_MEMBER
  PFN_xrGetOpenGLGraphicsRequirementsKHR xrGetOpenGLGraphicsRequirementsKHR = nullptr;
};

// Fetched with XR_NULL_HANDLE as the instance, since extension enumeration comes before any
// instance exists. It fails the scenario if the double does not hand the function out.
PFN_xrEnumerateInstanceExtensionProperties GlobalEnumerate() {
  PFN_xrVoidFunction f = nullptr;
  XrResult r = g_gipa(XR_NULL_HANDLE, "xrEnumerateInstanceExtensionProperties", &f);
  REQUIRE(r == XR_SUCCESS && f != nullptr, "xrEnumerateInstanceExtensionProperties not reachable: %s", ResultName(r));
  return reinterpret_cast<PFN_xrEnumerateInstanceExtensionProperties>(f);
}

// Like GlobalEnumerate, this asks for xrCreateInstance with a null instance handle and fails the
// scenario if no pointer comes back.
PFN_xrCreateInstance GlobalCreate() {
  PFN_xrVoidFunction f = nullptr;
  XrResult r = g_gipa(XR_NULL_HANDLE, "xrCreateInstance", &f);
  REQUIRE(r == XR_SUCCESS && f != nullptr, "xrCreateInstance not reachable: %s", ResultName(r));
  return reinterpret_cast<PFN_xrCreateInstance>(f);
}

// The extension vector is taken by value, so the array behind enabledExtensionNames stays alive
// for the whole create call. The application name is filled in because UnknownExtension shows that
// a create info without one is refused.
XrResult CreateInstance(XrInstance* instance, std::vector<const char*> extensions) {
  XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
  std::snprintf(info.applicationInfo.applicationName, XR_MAX_APPLICATION_NAME_SIZE, "runtime double check");
  info.applicationInfo.apiVersion = XR_CURRENT_API_VERSION;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.enabledExtensionNames = extensions.data();
  return GlobalCreate()(&info, instance);
}

// Fetches each listed function through g_gipa for this instance. The first one missing throws,
// naming the function and the result.
Api LoadApi(XrInstance instance) {
  Api api;
#define SL_LOAD(name)                                                                                  \
  {                                                                                                    \
    PFN_xrVoidFunction f = nullptr;                                                                    \
    XrResult r = g_gipa(instance, #name, &f);                                                          \
    REQUIRE(r == XR_SUCCESS && f != nullptr, "%s not reachable: %s", #name, ResultName(r));           \
    api.name = reinterpret_cast<PFN_##name>(f);                                                        \
  }
  // Expands SL_LOAD once per name in SL_XR_FUNCTIONS, filling the matching Api member.
  SL_XR_FUNCTIONS(SL_LOAD)
#undef SL_LOAD
  PFN_xrVoidFunction f = nullptr;
  // The extension function is optional. With a non-success result the member stays null, and
  // Rig::Requirements then fails with its own message instead.
  if (g_gipa(instance, "xrGetOpenGLGraphicsRequirementsKHR", &f) == XR_SUCCESS)
    api.xrGetOpenGLGraphicsRequirementsKHR = reinterpret_cast<PFN_xrGetOpenGLGraphicsRequirementsKHR>(f);
  return api;
}

// ---------------------------------------------------------------- GL

HWND g_window = nullptr;
// The device context of the window. The window class uses CS_OWNDC, so the same DC stays valid for
// the whole run and is shared by both contexts.
HDC g_dc = nullptr;
// The context current during the scenarios, passed as the session's hGLRC by default.
HGLRC g_rc = nullptr;
// A second context on the same DC. It is made current only to check how the double handles a
// context other than the session's, in SwapchainParameters and SessionBinding.
HGLRC g_otherRc = nullptr;
// Framebuffer object entry points are not among the GL 1.1 functions that gl.h declares, so they
// are fetched through wglGetProcAddress once a context is current.
PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers_ = nullptr;
PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer_ = nullptr;
PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2D_ = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus_ = nullptr;
PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers_ = nullptr;

// Creates the window, the pixel format and both contexts, makes g_rc current, and loads the
// framebuffer functions. main runs it once before any scenario, and any failure here stops the
// whole program.
void SetUpGl() {
  WNDCLASSW wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"SlOpenXrDoubleCheck";
  RegisterClassW(&wc);
  g_window = CreateWindowW(wc.lpszClassName, L"OpenXR double check", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                           wc.hInstance, nullptr);
  REQUIRE(g_window != nullptr, "CreateWindow failed (%lu)", GetLastError());
  g_dc = GetDC(g_window);
  // The aggregate initializer sets nSize and nVersion to 1, and every other field starts at zero.
  PIXELFORMATDESCRIPTOR pfd{sizeof pfd, 1};
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 24;
  int format = ChoosePixelFormat(g_dc, &pfd);
  REQUIRE(format != 0 && SetPixelFormat(g_dc, format, &pfd), "no pixel format (%lu)", GetLastError());
  // Both contexts come from the same DC and pixel format, so either one can be bound to g_dc
  // later.
  g_rc = wglCreateContext(g_dc);
  g_otherRc = wglCreateContext(g_dc);
  REQUIRE(g_rc && g_otherRc && wglMakeCurrent(g_dc, g_rc), "no WGL context (%lu)", GetLastError());
  // wglGetProcAddress answers only while a context is current, which is why this comes after
  // wglMakeCurrent above.
  glGenFramebuffers_ = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(reinterpret_cast<void*>(wglGetProcAddress("glGenFramebuffers")));
  glBindFramebuffer_ = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(reinterpret_cast<void*>(wglGetProcAddress("glBindFramebuffer")));
  glFramebufferTexture2D_ =
      reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(reinterpret_cast<void*>(wglGetProcAddress("glFramebufferTexture2D")));
  glCheckFramebufferStatus_ =
      reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(reinterpret_cast<void*>(wglGetProcAddress("glCheckFramebufferStatus")));
  glDeleteFramebuffers_ = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(reinterpret_cast<void*>(wglGetProcAddress("glDeleteFramebuffers")));
  REQUIRE(glGenFramebuffers_ && glBindFramebuffer_ && glFramebufferTexture2D_ && glCheckFramebufferStatus_ && glDeleteFramebuffers_,
          "no framebuffer objects in GL %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
}

// One colour as 8-bit red, green and blue, compared channel by channel against PPM pixels with a
// tolerance of one step.
struct Color {
  uint8_t r, g, b;
};

// Clears a rectangle of a swapchain texture to one colour (raw bytes: GL_FRAMEBUFFER_SRGB off).
void Fill(GLuint texture, int x, int y, int w, int h, Color c) {
  // A temporary framebuffer object wraps the texture so that glClear can write into it. It is
  // deleted at the end, and framebuffer 0 is bound again.
  GLuint fbo = 0;
  glGenFramebuffers_(1, &fbo);
  glBindFramebuffer_(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D_(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  GLenum status = glCheckFramebufferStatus_(GL_FRAMEBUFFER);
  REQUIRE(status == GL_FRAMEBUFFER_COMPLETE, "framebuffer of texture %u incomplete (0x%x)", texture, status);
  // The swapchain's default format is sRGB. With sRGB writes off, a clear colour of 204/255 is
  // stored as byte 204, so the picture the double writes can be compared with the same numbers.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_SCISSOR_TEST);
  // The scissor limits the clear to the rectangle, with GL's origin at the bottom-left. For
  // example, (0, 180, 320, 180) is the upper left quarter of a 640x360 texture.
  glScissor(x, y, w, h);
  glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer_(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers_(1, &fbo);
  // glFinish waits until the clear has completed before the image is released and handed to the
  // double.
  glFinish();
}

// A decoded PPM: its size and the raw RGB bytes, three per pixel, rows stored top row first.
struct Picture {
  int width = 0, height = 0;
  std::string pixels;
};

// Expects the header "P6", the width and height, and 255, each followed by whitespace. %n stores
// how many header bytes were consumed but is not counted in sscanf's return, so a complete header
// gives 2. The pixel bytes start at that offset.
Picture ReadPpm(const wchar_t* name) {
  std::string data = ReadWhole(Record(name));
  Picture p;
  int consumed = 0;
  REQUIRE(std::sscanf(data.c_str(), "P6\n%d %d\n255\n%n", &p.width, &p.height, &consumed) == 2 && consumed > 0,
          "%ls is not a binary PPM", name);
  p.pixels = data.substr(static_cast<size_t>(consumed));
  // The pixel data must be exactly width*height*3 bytes. For a 320x360 eye image that is 345600
  // bytes.
  REQUIRE(p.pixels.size() == static_cast<size_t>(p.width) * p.height * 3, "%ls holds %zu bytes for %dx%d", name, p.pixels.size(),
          p.width, p.height);
  return p;
}

// Every pixel of rows [top, top+rows) (top row first) is the colour, within one step of rounding.
void RequireRows(const Picture& p, const wchar_t* name, int top, int rows, Color c) {
  // Checks every pixel of the rows top to top+rows-1. The byte offset of pixel (x, y) is (y*width
  // + x)*3, and the uint8_t channels are promoted to int before subtracting, so std::abs sees
  // signed differences.
  for (int y = top; y < top + rows; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* px = reinterpret_cast<const uint8_t*>(p.pixels.data()) + (static_cast<size_t>(y) * p.width + x) * 3;
      REQUIRE(std::abs(px[0] - c.r) <= 1 && std::abs(px[1] - c.g) <= 1 && std::abs(px[2] - c.b) <= 1,
              "%ls pixel %d,%d is %u,%u,%u, not %u,%u,%u", name, x, y, px[0], px[1], px[2], c.r, c.g, c.b);
    }
}

// ---------------------------------------------------------------- a session, step by step

void Expect(XrResult got, XrResult want, const char* what) {
  // Compares the result exactly and names both results through ResultName in the failure message.
  REQUIRE(got == want, "%s returned %s, expected %s", what, ResultName(got), ResultName(want));
}

// One instance, system, session, LOCAL space and swapchain, built up step by step by the methods
// below. Each method fails the scenario on an unexpected result, except the ones that return an
// XrResult for the caller to judge. The 640x360 default size is split into two 320-pixel halves,
// one per eye.
struct Rig {
  XrInstance instance = XR_NULL_HANDLE;
  Api api;
  XrSystemId system = XR_NULL_SYSTEM_ID;
  XrSession session = XR_NULL_HANDLE;
  XrSessionState state = XR_SESSION_STATE_UNKNOWN;
  XrSpace local = XR_NULL_HANDLE;
  XrSwapchain swapchain = XR_NULL_HANDLE;
  std::vector<GLuint> textures;
  uint32_t width = 640, height = 360;

  // Only the instance is destroyed here. Under the OpenXR rules, destroying an instance also
  // destroys its sessions, spaces and swapchains, so a scenario that ends early through REQUIRE
  // still cleans up. A scenario that destroys the instance itself must reset instance to
  // XR_NULL_HANDLE first.
  ~Rig() {
    if (instance != XR_NULL_HANDLE && api.xrDestroyInstance) api.xrDestroyInstance(instance);
  }

  // With opengl false the instance is created without XR_KHR_opengl_enable, so its extension
  // function is not reachable. ProcAddresses relies on this.
  void Instance(bool opengl = true) {
    std::vector<const char*> extensions;
    if (opengl) extensions.push_back(XR_KHR_OPENGL_ENABLE_EXTENSION_NAME);
    Expect(CreateInstance(&instance, extensions), XR_SUCCESS, "xrCreateInstance");
    api = LoadApi(instance);
  }

  // Always asks for a head-mounted display. The result is returned instead of checked, because
  // NoHeadsetThenHeadset expects it to fail.
  XrResult GetSystem() {
    XrSystemGetInfo info{XR_TYPE_SYSTEM_GET_INFO};
    info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    return api.xrGetSystem(instance, &info, &system);
  }

  // Must run before CreateSession: SessionBeforeRequirements shows that the double refuses a
  // session until the requirements have been asked for. It also checks that the reported minimum
  // GL version is nonzero and not above the maximum.
  void Requirements() {
    REQUIRE(api.xrGetOpenGLGraphicsRequirementsKHR, "xrGetOpenGLGraphicsRequirementsKHR not reachable");
    XrGraphicsRequirementsOpenGLKHR req{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
    Expect(api.xrGetOpenGLGraphicsRequirementsKHR(instance, system, &req), XR_SUCCESS, "xrGetOpenGLGraphicsRequirementsKHR");
    REQUIRE(req.minApiVersionSupported > 0 && req.minApiVersionSupported <= req.maxApiVersionSupported, "odd GL requirements");
  }

  // By default the session is bound to g_dc and g_rc, which is the context current in the
  // scenarios. binding=false leaves the create info without any graphics binding, and a null or
  // non-current rc is accepted here so that refusals can be tested.
  XrResult CreateSession(HDC dc = g_dc, HGLRC rc = g_rc, bool binding = true) {
    XrGraphicsBindingOpenGLWin32KHR gl{XR_TYPE_GRAPHICS_BINDING_OPENGL_WIN32_KHR};
    gl.hDC = dc;
    gl.hGLRC = rc;
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
    info.next = binding ? &gl : nullptr;
    info.systemId = system;
    return api.xrCreateSession(instance, &info, &session);
  }

  // Polls every queued event; returns the states seen in order.
  std::vector<XrSessionState> Poll() {
    // Each event that changes the session state also updates state, and FramesUntilFocused,
    // EmptyFrame and the scenarios read that field.
    std::vector<XrSessionState> seen;
    // At most 64 events are taken per call, so a double that never answers XR_EVENT_UNAVAILABLE
    // cannot hold the check in a loop.
    for (int i = 0; i < 64; ++i) {
      XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
      XrResult r = api.xrPollEvent(instance, &event);
      if (r == XR_EVENT_UNAVAILABLE) break;
      Expect(r, XR_SUCCESS, "xrPollEvent");
      // Events of other types are taken from the queue and ignored.
      if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
        auto* changed = reinterpret_cast<XrEventDataSessionStateChanged*>(&event);
        // There is only one session per Rig, so a state event naming any other session is a
        // failure.
        REQUIRE(changed->session == session, "state event for another session");
        state = changed->state;
        seen.push_back(state);
      }
    }
    return seen;
  }

  // Always asks for the primary stereo configuration; SessionStates shows that mono is refused.
  XrResult Begin() {
    XrSessionBeginInfo info{XR_TYPE_SESSION_BEGIN_INFO};
    info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    return api.xrBeginSession(session, &info);
  }

  // Instance to running session, by the rules.
  void Start() {
    // The order is fixed: instance, system, graphics requirements, session, then polling IDLE and
    // READY, which must come before xrBeginSession or it is refused with SESSION_NOT_READY.
    Instance();
    Expect(GetSystem(), XR_SUCCESS, "xrGetSystem");
    Requirements();
    Expect(CreateSession(), XR_SUCCESS, "xrCreateSession");
    std::vector<XrSessionState> seen = Poll();
    // Exactly two state events are expected right after creation, first IDLE and then READY.
    REQUIRE(seen.size() == 2 && seen[0] == XR_SESSION_STATE_IDLE && seen[1] == XR_SESSION_STATE_READY,
            "after create: %zu states, not IDLE then READY", seen.size());
    Expect(Begin(), XR_SUCCESS, "xrBeginSession");
    XrReferenceSpaceCreateInfo space{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    space.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    space.poseInReferenceSpace.orientation.w = 1.0f;
    // The LOCAL space goes into local, which every quad and projection layer built by this Rig
    // uses as its space.
    Expect(api.xrCreateReferenceSpace(session, &space, &local), XR_SUCCESS, "xrCreateReferenceSpace LOCAL");
  }

  // With out given, only the handle is returned: no images are enumerated and the Rig's own
  // swapchain is left alone. SwapchainParameters uses this for probes and for a second swapchain.
  // The change callback alters the otherwise valid create info just before the call.
  XrResult CreateSwapchain(int64_t format = GL_SRGB8_ALPHA8, XrSwapchain* out = nullptr,
                           const std::function<void(XrSwapchainCreateInfo&)>& change = nullptr) {
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
    info.format = format;
    info.sampleCount = 1;
    info.width = width;
    info.height = height;
    info.faceCount = 1;
    info.arraySize = 1;
    info.mipCount = 1;
    // The change runs after every field has its valid value, so each probe differs from a valid
    // request in exactly the fields it sets.
    if (change) change(info);
    XrSwapchain created = XR_NULL_HANDLE;
    XrResult r = api.xrCreateSwapchain(session, &info, &created);
    // On a refusal nothing is stored and the XrResult is handed back for the caller's Expect.
    if (r != XR_SUCCESS) return r;
    if (out) {
      *out = created;
      return r;
    }
    swapchain = created;
    uint32_t count = 0;
    // The double is expected to give exactly three images. SwapchainImageOrder and the round-robin
    // check in ValidSequence depend on that count.
    Expect(api.xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr), XR_SUCCESS, "xrEnumerateSwapchainImages count");
    REQUIRE(count == 3, "%u swapchain images", count);
    // The constructor's fill value is the OpenGL image structure with its type set, so every
    // element carries XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR before the call.
    std::vector<XrSwapchainImageOpenGLKHR> images(count, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR});
    for (auto& image : images) image.type = XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR;
    Expect(api.xrEnumerateSwapchainImages(swapchain, count, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
           XR_SUCCESS, "xrEnumerateSwapchainImages");
    textures.clear();
    for (auto& image : images) {
      // glIsTexture asks the context current now, g_rc in the normal case, so this checks that the
      // double made its textures in the session's context.
      REQUIRE(glIsTexture(image.image), "swapchain image %u is not a texture of the context", image.image);
      textures.push_back(image.image);
    }
    return r;
  }

  uint32_t Acquire() {
    // The index starts outside the three image indices.
    uint32_t index = 99;
    // Acquire and then wait, the two steps that must come before writing into the image. The wait
    // has no time limit.
    Expect(api.xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS, "xrAcquireSwapchainImage");
    XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    wait.timeout = XR_INFINITE_DURATION;
    Expect(api.xrWaitSwapchainImage(swapchain, &wait), XR_SUCCESS, "xrWaitSwapchainImage");
    return index;
  }

  void Release() {
    XrSwapchainImageReleaseInfo info{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    // Releases the image waited for most recently; the double accepts a layer of this swapchain
    // only once an image has been released.
    Expect(api.xrReleaseSwapchainImage(swapchain, &info), XR_SUCCESS, "xrReleaseSwapchainImage");
  }

  XrFrameState Wait() {
    XrFrameState frame{XR_TYPE_FRAME_STATE};
    // The wait info is null; predictedDisplayTime of the result is what xrEndFrame must be given
    // back.
    Expect(api.xrWaitFrame(session, nullptr, &frame), XR_SUCCESS, "xrWaitFrame");
    return frame;
  }

  void BeginFrame() { Expect(api.xrBeginFrame(session, nullptr), XR_SUCCESS, "xrBeginFrame"); }

  // A quad 1.6 by 0.9 m, two metres in front of LOCAL's origin along -z, showing half of the
  // swapchain. With width 640, x=0 shows columns 0 to 319 and x=320 shows columns 320 to 639.
  XrCompositionLayerQuad Quad(XrEyeVisibility eye, int x) const {
    XrCompositionLayerQuad quad{XR_TYPE_COMPOSITION_LAYER_QUAD};
    quad.space = local;
    quad.eyeVisibility = eye;
    quad.subImage.swapchain = swapchain;
    quad.subImage.imageRect = {{x, 0}, {static_cast<int32_t>(width / 2), static_cast<int32_t>(height)}};
    // The orientation comes first as x,y,z,w = 0,0,0,1, a unit quaternion; the position follows.
    quad.pose = {{0, 0, 0, 1}, {0, 0, -2}};
    quad.size = {1.6f, 0.9f};
    return quad;
  }

  XrResult End(XrTime time, std::vector<const XrCompositionLayerBaseHeader*> layers,
               XrEnvironmentBlendMode blend = XR_ENVIRONMENT_BLEND_MODE_OPAQUE) {
    XrFrameEndInfo info{XR_TYPE_FRAME_END_INFO};
    info.displayTime = time;
    info.environmentBlendMode = blend;
    info.layerCount = static_cast<uint32_t>(layers.size());
    // With no layers the pointer is null and the count zero.
    info.layers = layers.empty() ? nullptr : layers.data();
    return api.xrEndFrame(session, &info);
  }

  // A frame with the image last released (if any) and no layers otherwise.
  void EmptyFrame() {
    // Wait, begin and end with no layers, then Poll, so that the state changes the double sends
    // after a frame have been applied to state before the next call.
    XrFrameState frame = Wait();
    BeginFrame();
    Expect(End(frame.predictedDisplayTime, {}), XR_SUCCESS, "xrEndFrame without layers");
    Poll();
  }

  void FramesUntilFocused() {
    // At most eight empty frames; the loop stops as soon as a poll has reported FOCUSED.
    for (int i = 0; i < 8 && state != XR_SESSION_STATE_FOCUSED; ++i) EmptyFrame();
    REQUIRE(state == XR_SESSION_STATE_FOCUSED, "not FOCUSED after 8 frames");
  }

  // One frame whose both eye quads show a fresh image of the swapchain, changed as the case
  // asks; a refused frame stays open, so it is then ended empty.
  XrResult EyeFrame(std::function<void(XrCompositionLayerQuad&, XrCompositionLayerQuad&)> change = nullptr,
                    std::function<void(XrTime&, XrEnvironmentBlendMode&)> changeEnd = nullptr) {
    // The frame must already be begun when an image is acquired and filled, so that the quads can
    // name a released image when xrEndFrame comes.
    XrFrameState frame = Wait();
    BeginFrame();
    uint32_t index = Acquire();
    // The whole texture is one colour; the cases that use this frame judge only the result of
    // xrEndFrame, not the picture.
    Fill(textures[index], 0, 0, static_cast<int>(width), static_cast<int>(height), {10, 20, 30});
    Release();
    XrCompositionLayerQuad left = Quad(XR_EYE_VISIBILITY_LEFT, 0), right = Quad(XR_EYE_VISIBILITY_RIGHT, static_cast<int>(width / 2));
    // The callbacks may change either quad, or the display time and blend mode given to
    // xrEndFrame, one case at a time.
    if (change) change(left, right);
    XrTime time = frame.predictedDisplayTime;
    XrEnvironmentBlendMode blend = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    if (changeEnd) changeEnd(time, blend);
    XrResult r = End(time, {reinterpret_cast<XrCompositionLayerBaseHeader*>(&left), reinterpret_cast<XrCompositionLayerBaseHeader*>(&right)},
                     blend);
    // The frame was begun and the refused xrEndFrame did not end it, so it is ended here with no
    // layers. Without that, the next xrWaitFrame would come before the frame had ended.
    if (r != XR_SUCCESS) Expect(End(frame.predictedDisplayTime, {}), XR_SUCCESS, "xrEndFrame after a refused one");
    Poll();
    return r;
  }
};

// ---------------------------------------------------------------- scenarios

XrInstance ToBogus() { return reinterpret_cast<XrInstance>(static_cast<uintptr_t>(0x1234567)); }

// Calls the exported negotiation function as a loader would, first with two kinds of wrong request
// and then with a correct one. The xrGetInstanceProcAddr it returns becomes g_gipa for every later
// scenario, so this has to run first.
void Negotiation() {
  Marks marks;
  XrNegotiateLoaderInfo loader{};
  loader.structType = XR_LOADER_INTERFACE_STRUCT_LOADER_INFO;
  loader.structVersion = XR_LOADER_INFO_STRUCT_VERSION;
  loader.structSize = sizeof loader;
  loader.minInterfaceVersion = 1;
  loader.maxInterfaceVersion = XR_CURRENT_LOADER_RUNTIME_VERSION;
  loader.minApiVersion = XR_MAKE_VERSION(1, 0, 0);
  // The loader offers every API version from 1.0.0 up to this 1.x bound; the runtime must answer
  // with a major version of 1.
  loader.maxApiVersion = XR_MAKE_VERSION(1, 0x3ff, 0xfff);
  XrNegotiateRuntimeRequest request{};
  request.structType = XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST;
  request.structVersion = XR_RUNTIME_INFO_STRUCT_VERSION;
  request.structSize = sizeof request;
  XrNegotiateLoaderInfo bad = loader;
  // A loader info whose declared size is eight bytes smaller than the structure must be refused,
  // and no function pointer may be handed out.
  bad.structSize = sizeof loader - 8;
  Expect(g_negotiate(&bad, &request), XR_ERROR_INITIALIZATION_FAILED, "negotiation with a wrong loader info size");
  REQUIRE(request.getInstanceProcAddr == nullptr, "a refused negotiation handed out xrGetInstanceProcAddr");
  bad = loader;
  // The loader asks only for interface version 2, which the double does not serve, so this request
  // is refused too.
  bad.minInterfaceVersion = bad.maxInterfaceVersion = 2;
  Expect(g_negotiate(&bad, &request), XR_ERROR_INITIALIZATION_FAILED, "negotiation for interface version 2 only");
  // Both refused negotiations happened after the mark; at least one REFUSED record for them must
  // exist.
  REQUIRE(HasRefusal(marks.Calls(), "xrNegotiateLoaderRuntimeInterface", XR_ERROR_INITIALIZATION_FAILED), "no REFUSED record");
  Expect(g_negotiate(&loader, &request), XR_SUCCESS, "negotiation as the loader does it");
  // Only interface version 1 and API major 1 are accepted as the answer, and getInstanceProcAddr
  // must be filled.
  REQUIRE(request.runtimeInterfaceVersion == 1 && XR_VERSION_MAJOR(request.runtimeApiVersion) == 1 && request.getInstanceProcAddr,
          "negotiation answered interface %u api 0x%llx", request.runtimeInterfaceVersion,
          static_cast<unsigned long long>(request.runtimeApiVersion));
  g_gipa = request.getInstanceProcAddr;
}

void ProcAddresses() {
  // Each lookup starts with f set to a non-null address, the address of Negotiation, so that the
  // check that the pointer was cleared on refusal can tell cleared from untouched.
  Marks marks;
  PFN_xrVoidFunction f = reinterpret_cast<PFN_xrVoidFunction>(&Negotiation);
  // With a null instance only the global functions may be looked up; xrGetSystem needs an
  // instance.
  Expect(g_gipa(XR_NULL_HANDLE, "xrGetSystem", &f), XR_ERROR_HANDLE_INVALID, "xrGetSystem asked with a null instance");
  REQUIRE(f == nullptr, "pointer not cleared");
  Rig rig;
  // The instance is made without XR_KHR_opengl_enable, so the lookup of its function below must
  // fail.
  rig.Instance(false);
  f = reinterpret_cast<PFN_xrVoidFunction>(&Negotiation);
  Expect(g_gipa(rig.instance, "xrNoSuchFunctionSL", &f), XR_ERROR_FUNCTION_UNSUPPORTED, "an unknown function");
  REQUIRE(f == nullptr, "unknown function gave a pointer");
  f = reinterpret_cast<PFN_xrVoidFunction>(&Negotiation);
  Expect(g_gipa(rig.instance, "xrGetOpenGLGraphicsRequirementsKHR", &f), XR_ERROR_FUNCTION_UNSUPPORTED,
         "xrGetOpenGLGraphicsRequirementsKHR without XR_KHR_opengl_enable");
  REQUIRE(f == nullptr, "extension function without its extension gave a pointer");
  // ToBogus gives a non-null instance handle that the double never issued, so the lookup must be
  // refused as HANDLE_INVALID.
  Expect(g_gipa(ToBogus(), "xrGetSystem", &f), XR_ERROR_HANDLE_INVALID, "xrGetSystem asked with an unknown instance");
  REQUIRE(HasRefusal(marks.Calls(), "xrGetInstanceProcAddr", XR_ERROR_HANDLE_INVALID), "no REFUSED record");
}

void ValidSequence() {
  // The control file is removed first, so the head pose, formats and headset are the double's
  // defaults.
  ClearControl();
  Marks marks;
  auto enumerate = GlobalEnumerate();
  uint32_t count = 0;
  Expect(enumerate(nullptr, 0, &count, nullptr), XR_SUCCESS, "xrEnumerateInstanceExtensionProperties count");
  // A two-call enumeration: the first call asks only for the count, the second fills that many
  // structures.
  std::vector<XrExtensionProperties> props(count, {XR_TYPE_EXTENSION_PROPERTIES});
  Expect(enumerate(nullptr, count, &count, props.data()), XR_SUCCESS, "xrEnumerateInstanceExtensionProperties");
  // The double advertises exactly one extension, the OpenGL one.
  REQUIRE(count == 1 && std::strcmp(props[0].extensionName, XR_KHR_OPENGL_ENABLE_EXTENSION_NAME) == 0, "extensions not just %s",
          XR_KHR_OPENGL_ENABLE_EXTENSION_NAME);

  Rig rig;
  rig.Instance();
  XrInstanceProperties ip{XR_TYPE_INSTANCE_PROPERTIES};
  Expect(rig.api.xrGetInstanceProperties(rig.instance, &ip), XR_SUCCESS, "xrGetInstanceProperties");
  REQUIRE(std::strcmp(ip.runtimeName, "Stereoloom test runtime") == 0, "runtime name %s", ip.runtimeName);
  Expect(rig.GetSystem(), XR_SUCCESS, "xrGetSystem");
  XrSystemProperties sp{XR_TYPE_SYSTEM_PROPERTIES};
  Expect(rig.api.xrGetSystemProperties(rig.instance, rig.system, &sp), XR_SUCCESS, "xrGetSystemProperties");
  uint32_t n = 0;
  XrViewConfigurationType vct[4];
  // Room for four entries, but exactly one, primary stereo, must be reported.
  Expect(rig.api.xrEnumerateViewConfigurations(rig.instance, rig.system, 4, &n, vct), XR_SUCCESS, "xrEnumerateViewConfigurations");
  REQUIRE(n == 1 && vct[0] == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, "view configurations");
  XrViewConfigurationView views[2] = {{XR_TYPE_VIEW_CONFIGURATION_VIEW}, {XR_TYPE_VIEW_CONFIGURATION_VIEW}};
  Expect(rig.api.xrEnumerateViewConfigurationViews(rig.instance, rig.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2, &n, views),
         XR_SUCCESS, "xrEnumerateViewConfigurationViews");
  // Only the width of the first view and the height of the second are checked against the double's
  // fixed values of 1832 and 1920.
  REQUIRE(n == 2 && views[0].recommendedImageRectWidth == 1832 && views[1].recommendedImageRectHeight == 1920, "views");
  XrEnvironmentBlendMode blend[2];
  Expect(rig.api.xrEnumerateEnvironmentBlendModes(rig.instance, rig.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2, &n, blend),
         XR_SUCCESS, "xrEnumerateEnvironmentBlendModes");
  REQUIRE(n == 1 && blend[0] == XR_ENVIRONMENT_BLEND_MODE_OPAQUE, "blend modes");
  rig.Requirements();
  Expect(rig.CreateSession(), XR_SUCCESS, "xrCreateSession");
  std::vector<XrSessionState> seen = rig.Poll();
  REQUIRE(seen.size() == 2 && seen[0] == XR_SESSION_STATE_IDLE && seen[1] == XR_SESSION_STATE_READY, "not IDLE then READY");
  Expect(rig.Begin(), XR_SUCCESS, "xrBeginSession");

  XrReferenceSpaceType spaces[3];
  // Three reference spaces must be offered; LOCAL, VIEW and STAGE are each created below.
  Expect(rig.api.xrEnumerateReferenceSpaces(rig.session, 3, &n, spaces), XR_SUCCESS, "xrEnumerateReferenceSpaces");
  REQUIRE(n == 3, "%u reference spaces", n);
  XrSpace view = XR_NULL_HANDLE, stage = XR_NULL_HANDLE;
  XrReferenceSpaceCreateInfo sci{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  sci.poseInReferenceSpace.orientation.w = 1.0f;
  sci.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
  Expect(rig.api.xrCreateReferenceSpace(rig.session, &sci, &rig.local), XR_SUCCESS, "xrCreateReferenceSpace LOCAL");
  sci.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
  Expect(rig.api.xrCreateReferenceSpace(rig.session, &sci, &view), XR_SUCCESS, "xrCreateReferenceSpace VIEW");
  sci.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
  Expect(rig.api.xrCreateReferenceSpace(rig.session, &sci, &stage), XR_SUCCESS, "xrCreateReferenceSpace STAGE");
  XrSpaceLocation at{XR_TYPE_SPACE_LOCATION};
  // Located at time 1. With no control file, the head must sit at LOCAL's origin, with identity
  // orientation.
  Expect(rig.api.xrLocateSpace(view, rig.local, 1, &at), XR_SUCCESS, "xrLocateSpace VIEW in LOCAL");
  REQUIRE(std::fabs(at.pose.position.y) < 1e-4f && std::fabs(at.pose.orientation.w - 1.0f) < 1e-4f,
          "default head not at LOCAL's origin");
  // A yaw of 90 degrees turns about y, giving a quaternion with y = w = sin 45° ≈ 0.70711. A head
  // position of y=1.7 is expected as 0.1 in LOCAL and 1.7 in STAGE, so the assertions put LOCAL's
  // origin 1.6 m above STAGE's.
  WriteControl("head_yaw=90\nhead_position=0.5,1.7,-0.2\n");
  Expect(rig.api.xrLocateSpace(view, rig.local, 1, &at), XR_SUCCESS, "xrLocateSpace VIEW in LOCAL");
  const XrSpaceLocationFlags all = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                                   XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
  // The location must be fully valid and tracked, all four flags set and no others.
  REQUIRE(at.locationFlags == all, "location flags 0x%llx", static_cast<unsigned long long>(at.locationFlags));
  REQUIRE(std::fabs(at.pose.position.x - 0.5f) < 1e-4f && std::fabs(at.pose.position.y - 0.1f) < 1e-4f &&
              std::fabs(at.pose.position.z + 0.2f) < 1e-4f && std::fabs(at.pose.orientation.y - 0.70711f) < 1e-4f &&
              std::fabs(at.pose.orientation.w - 0.70711f) < 1e-4f,
          "VIEW in LOCAL at %.4f,%.4f,%.4f q %.4f,%.4f", at.pose.position.x, at.pose.position.y, at.pose.position.z,
          at.pose.orientation.y, at.pose.orientation.w);
  Expect(rig.api.xrLocateSpace(view, stage, 1, &at), XR_SUCCESS, "xrLocateSpace VIEW in STAGE");
  REQUIRE(std::fabs(at.pose.position.y - 1.7f) < 1e-4f, "VIEW in STAGE at height %.4f", at.pose.position.y);
  // The head goes back to the default before any frame is rendered.
  ClearControl();

  int64_t formats[8];
  Expect(rig.api.xrEnumerateSwapchainFormats(rig.session, 8, &n, formats), XR_SUCCESS, "xrEnumerateSwapchainFormats");
  // Exactly sRGB8_ALPHA8 and then RGBA8, in that order.
  REQUIRE(n == 2 && formats[0] == GL_SRGB8_ALPHA8 && formats[1] == GL_RGBA8, "formats");
  Expect(rig.CreateSwapchain(), XR_SUCCESS, "xrCreateSwapchain");

  // Frames until FOCUSED: shouldRender follows VISIBLE.
  XrTime last = 0;
  bool rendered = false;
  for (int i = 0; i < 8 && rig.state != XR_SESSION_STATE_FOCUSED; ++i) {
    XrFrameState frame = rig.Wait();
    REQUIRE(frame.predictedDisplayTime > last && frame.predictedDisplayPeriod == 1000000000LL / 90, "frame timing");
    // state is what the previous Poll reported, so shouldRender must match the state the session
    // was in when this frame was waited on.
    REQUIRE(static_cast<bool>(frame.shouldRender) ==
                (rig.state == XR_SESSION_STATE_VISIBLE || rig.state == XR_SESSION_STATE_FOCUSED),
            "shouldRender %d in state %d", frame.shouldRender, rig.state);
    rendered = rendered || frame.shouldRender;
    last = frame.predictedDisplayTime;
    rig.BeginFrame();
    Expect(rig.End(frame.predictedDisplayTime, {}), XR_SUCCESS, "xrEndFrame without layers");
    rig.Poll();
  }
  REQUIRE(rig.state == XR_SESSION_STATE_FOCUSED && rendered, "never FOCUSED");

  // Three frames of two eye quads: left half two colours (top, bottom), right half one.
  const Color top{204, 51, 26}, bottom{26, 204, 51}, right{26, 102, 230};
  std::vector<uint32_t> indices;
  std::string layers = marks.Layers();
  for (int i = 0; i < 3; ++i) {
    XrFrameState frame = rig.Wait();
    REQUIRE(frame.shouldRender && frame.predictedDisplayTime > last, "frame %d not to render", i);
    last = frame.predictedDisplayTime;
    rig.BeginFrame();
    uint32_t index = rig.Acquire();
    // The index of each frame is kept, to check round robin and to match it to the index field of
    // the layer records.
    indices.push_back(index);
    Fill(rig.textures[index], 0, 0, 320, 180, bottom);
    Fill(rig.textures[index], 0, 180, 320, 180, top);
    Fill(rig.textures[index], 320, 0, 320, 360, right);
    rig.Release();
    XrCompositionLayerQuad l = rig.Quad(XR_EYE_VISIBILITY_LEFT, 0), r = rig.Quad(XR_EYE_VISIBILITY_RIGHT, 320);
    Expect(rig.End(frame.predictedDisplayTime, {reinterpret_cast<XrCompositionLayerBaseHeader*>(&l),
                                                reinterpret_cast<XrCompositionLayerBaseHeader*>(&r)}),
           XR_SUCCESS, "xrEndFrame with two quads");
    rig.Poll();
  }
  // Three acquires in a row, each released in its frame, must give three different images.
  REQUIRE(indices[0] != indices[1] && indices[1] != indices[2] && indices[0] != indices[2], "images not round robin");

  std::vector<std::string> lines = Lines(marks.Layers());
  // Nine lines: for each of the three frames, one frame line followed by one line per quad.
  REQUIRE(lines.size() == 9, "%zu layer record lines, expected 9", lines.size());
  for (int i = 0; i < 3; ++i) {
    unsigned frameNo = 0;
    // The literal text must match exactly and only %u is converted, so a match gives 1; the number
    // read must reappear as frame= in both quad lines.
    REQUIRE(std::sscanf(lines[i * 3].c_str(), "frame %u layers=2 blend=OPAQUE", &frameNo) == 1, "frame line: %s", lines[i * 3].c_str());
    for (int e = 0; e < 2; ++e) {
      // Each quad line must begin with the eye, the space, the pose (position then quaternion
      // x,y,z,w) and the size, up to "swapchain=", whose handle value is not checked.
      std::string want = Printf(
          "quad eye=%s space=LOCAL pose=0.0000,0.0000,-2.0000,0.0000,0.0000,0.0000,1.0000 size=1.6000,0.9000 swapchain=",
          e == 0 ? "left" : "right");
      const std::string& line = lines[i * 3 + 1 + e];
      REQUIRE(line.compare(0, want.size(), want) == 0, "layer line: %s", line.c_str());
      // The right eye's rect starts at x=320. 0x8C43 is GL_SRGB8_ALPHA8, the format the swapchain
      // was made with. The image file is named after the eye.
      std::string tail = Printf(" rect=%d,0,320,360 array=0 index=%u format=0x8C43 image=xr_layer_%s.ppm frame=%u", e == 0 ? 0 : 320,
                                indices[i], e == 0 ? "left" : "right", frameNo);
      REQUIRE(line.find(tail) != std::string::npos, "layer line %s lacks%s", line.c_str(), tail.c_str());
    }
  }
  // Each eye's picture holds only its half: 320x360. All three frames drew the same colours, so
  // any of them gives the same picture.
  Picture left = ReadPpm(L"xr_layer_left.ppm"), rightPicture = ReadPpm(L"xr_layer_right.ppm");
  REQUIRE(left.width == 320 && left.height == 360 && rightPicture.width == 320 && rightPicture.height == 360, "picture sizes");
  // Rows 0 to 179 of the picture are the upper half of the texture, filled with top; this checks
  // that the double writes rows top first.
  RequireRows(left, L"xr_layer_left.ppm", 0, 180, top);
  RequireRows(left, L"xr_layer_left.ppm", 180, 180, bottom);
  RequireRows(rightPicture, L"xr_layer_right.ppm", 0, 360, right);

  // Leaving, by the rules.
  Expect(rig.api.xrRequestExitSession(rig.session), XR_SUCCESS, "xrRequestExitSession");
  // After an exit request, the last polled state must be STOPPING before xrEndSession is allowed.
  seen = rig.Poll();
  REQUIRE(!seen.empty() && seen.back() == XR_SESSION_STATE_STOPPING, "no STOPPING after the exit request");
  Expect(rig.api.xrEndSession(rig.session), XR_SUCCESS, "xrEndSession");
  seen = rig.Poll();
  // Ending the session must report exactly IDLE and then EXITING.
  REQUIRE(seen.size() == 2 && seen[0] == XR_SESSION_STATE_IDLE && seen[1] == XR_SESSION_STATE_EXITING, "not IDLE then EXITING");
  Expect(rig.api.xrDestroySwapchain(rig.swapchain), XR_SUCCESS, "xrDestroySwapchain");
  Expect(rig.api.xrDestroySpace(view), XR_SUCCESS, "xrDestroySpace");
  // The LOCAL and STAGE spaces are not destroyed here; ~Rig destroys the instance and, with it,
  // everything it owns.
  Expect(rig.api.xrDestroySession(rig.session), XR_SUCCESS, "xrDestroySession");
  std::string calls = marks.Calls();
  // The valid sequence must draw no refusal at all, whatever function.
  REQUIRE(CountRefusals(calls) == 0, "the valid sequence drew %d REFUSED records", CountRefusals(calls));
  REQUIRE(calls.find("xrCreateSwapchain 0x8C43 640x360") != std::string::npos, "no xrCreateSwapchain record");
  // Every swapchain was destroyed while its context was current, so no leak may have been
  // recorded.
  REQUIRE(calls.find("leaked") == std::string::npos, "textures leaked with the context current");
}

void FrameOrder() {
  Marks marks;
  Rig rig;
  rig.Instance();
  Expect(rig.GetSystem(), XR_SUCCESS, "xrGetSystem");
  rig.Requirements();
  Expect(rig.CreateSession(), XR_SUCCESS, "xrCreateSession");
  XrFrameState frame{XR_TYPE_FRAME_STATE};
  // xrWaitFrame needs a running session; here it is called before xrBeginSession and must be
  // refused.
  Expect(rig.api.xrWaitFrame(rig.session, nullptr, &frame), XR_ERROR_SESSION_NOT_RUNNING, "xrWaitFrame before xrBeginSession");
  REQUIRE(HasRefusal(marks.Calls(), "xrWaitFrame", XR_ERROR_SESSION_NOT_RUNNING), "no REFUSED xrWaitFrame record");
  // READY has to be polled before xrBeginSession will be accepted (see SessionStates).
  rig.Poll();
  Expect(rig.Begin(), XR_SUCCESS, "xrBeginSession");
  Expect(rig.api.xrBeginFrame(rig.session, nullptr), XR_ERROR_CALL_ORDER_INVALID, "xrBeginFrame before xrWaitFrame");
  frame = rig.Wait();
  // After a successful wait, xrEndFrame without xrBeginFrame is out of order.
  Expect(rig.End(frame.predictedDisplayTime, {}), XR_ERROR_CALL_ORDER_INVALID, "xrEndFrame before xrBeginFrame");
  XrFrameState again{XR_TYPE_FRAME_STATE};
  // The previous wait has not been followed by begin and end, so a second wait must be refused.
  Expect(rig.api.xrWaitFrame(rig.session, nullptr, &again), XR_ERROR_CALL_ORDER_INVALID, "xrWaitFrame twice");
  rig.BeginFrame();
  Expect(rig.api.xrBeginFrame(rig.session, nullptr), XR_ERROR_CALL_ORDER_INVALID, "xrBeginFrame twice");
  // The one correct order: wait, begin, end, each once.
  Expect(rig.End(frame.predictedDisplayTime, {}), XR_SUCCESS, "xrEndFrame in order");
  // With the frame already ended, a second xrEndFrame must be refused.
  Expect(rig.End(frame.predictedDisplayTime, {}), XR_ERROR_CALL_ORDER_INVALID, "xrEndFrame twice");
  std::string calls = marks.Calls();
  REQUIRE(HasRefusal(calls, "xrBeginFrame", XR_ERROR_CALL_ORDER_INVALID) && HasRefusal(calls, "xrEndFrame", XR_ERROR_CALL_ORDER_INVALID) &&
              HasRefusal(calls, "xrWaitFrame", XR_ERROR_CALL_ORDER_INVALID),
          "REFUSED records missing");
}

void SwapchainImageOrder() {
  Marks marks;
  Rig rig;
  rig.Start();
  Expect(rig.CreateSwapchain(), XR_SUCCESS, "xrCreateSwapchain");
  XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  // A zero timeout, so no wait below can block.
  wait.timeout = 0;
  XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
  // Nothing has been acquired yet, so there is nothing to wait for.
  Expect(rig.api.xrWaitSwapchainImage(rig.swapchain, &wait), XR_ERROR_CALL_ORDER_INVALID, "xrWaitSwapchainImage before acquiring");
  uint32_t index = 0;
  Expect(rig.api.xrAcquireSwapchainImage(rig.swapchain, nullptr, &index), XR_SUCCESS, "xrAcquireSwapchainImage");
  // An image has to be waited on before it can be released.
  Expect(rig.api.xrReleaseSwapchainImage(rig.swapchain, &release), XR_ERROR_CALL_ORDER_INVALID, "xrReleaseSwapchainImage before waiting");
  uint32_t second = 0, third = 0, fourth = 0;
  Expect(rig.api.xrAcquireSwapchainImage(rig.swapchain, nullptr, &second), XR_SUCCESS, "second xrAcquireSwapchainImage");
  Expect(rig.api.xrAcquireSwapchainImage(rig.swapchain, nullptr, &third), XR_SUCCESS, "third xrAcquireSwapchainImage");
  // With three images in the swapchain and all of them acquired, a fourth acquire must be refused.
  Expect(rig.api.xrAcquireSwapchainImage(rig.swapchain, nullptr, &fourth), XR_ERROR_CALL_ORDER_INVALID,
         "xrAcquireSwapchainImage with all three acquired");
  // Waits on the first image acquired; a second wait must be refused until that image has been
  // released.
  Expect(rig.api.xrWaitSwapchainImage(rig.swapchain, &wait), XR_SUCCESS, "xrWaitSwapchainImage");
  Expect(rig.api.xrWaitSwapchainImage(rig.swapchain, &wait), XR_ERROR_CALL_ORDER_INVALID, "xrWaitSwapchainImage on a second image before release");
  // Releases the three acquired images in order, waiting on each one after the first right before
  // its release; the first was waited on above.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) Expect(rig.api.xrWaitSwapchainImage(rig.swapchain, &wait), XR_SUCCESS, "xrWaitSwapchainImage");
    Expect(rig.api.xrReleaseSwapchainImage(rig.swapchain, &release), XR_SUCCESS, "xrReleaseSwapchainImage");
  }
  // All images are released, so a fourth release must be refused.
  Expect(rig.api.xrReleaseSwapchainImage(rig.swapchain, &release), XR_ERROR_CALL_ORDER_INVALID, "xrReleaseSwapchainImage of nothing");
  std::string calls = marks.Calls();
  REQUIRE(HasRefusal(calls, "xrWaitSwapchainImage", XR_ERROR_CALL_ORDER_INVALID) &&
              HasRefusal(calls, "xrReleaseSwapchainImage", XR_ERROR_CALL_ORDER_INVALID) &&
              HasRefusal(calls, "xrAcquireSwapchainImage", XR_ERROR_CALL_ORDER_INVALID),
          "REFUSED records missing");
}

void LayerImageNotReleased() {
  Marks marks;
  Rig rig;
  rig.Start();
  Expect(rig.CreateSwapchain(), XR_SUCCESS, "xrCreateSwapchain");
  // Layers are only judged once the session is FOCUSED and frames render.
  rig.FramesUntilFocused();
  // Never released.
  XrFrameState frame = rig.Wait();
  rig.BeginFrame();
  // The quad names the Rig's swapchain, and no image of it has been released yet.
  XrCompositionLayerQuad l = rig.Quad(XR_EYE_VISIBILITY_LEFT, 0);
  Expect(rig.End(frame.predictedDisplayTime, {reinterpret_cast<XrCompositionLayerBaseHeader*>(&l)}), XR_ERROR_LAYER_INVALID,
         "a layer of a swapchain never released");
  // Acquired and waited, not released: still refused, then accepted once released.
  rig.Acquire();
  Expect(rig.End(frame.predictedDisplayTime, {reinterpret_cast<XrCompositionLayerBaseHeader*>(&l)}), XR_ERROR_LAYER_INVALID,
         "a layer whose image is acquired and not released");
  rig.Release();
  // The same frame is ended again: refused xrEndFrame calls left it open.
  Expect(rig.End(frame.predictedDisplayTime, {reinterpret_cast<XrCompositionLayerBaseHeader*>(&l)}), XR_SUCCESS,
         "the layer once released");
  // A later frame while a new image is acquired again.
  frame = rig.Wait();
  rig.BeginFrame();
  uint32_t index = 0;
  Expect(rig.api.xrAcquireSwapchainImage(rig.swapchain, nullptr, &index), XR_SUCCESS, "xrAcquireSwapchainImage");
  Expect(rig.End(frame.predictedDisplayTime, {reinterpret_cast<XrCompositionLayerBaseHeader*>(&l)}), XR_ERROR_LAYER_INVALID,
         "a layer while an image is acquired");
  REQUIRE(HasRefusal(marks.Calls(), "xrEndFrame", XR_ERROR_LAYER_INVALID), "no REFUSED record");
}

void UnsupportedFormat() {
  ClearControl();
  Marks marks;
  Rig rig;
  rig.Start();
  // GL_RGBA16F is not among the double's formats, so the request is refused before the control
  // file changes anything.
  Expect(rig.CreateSwapchain(GL_RGBA16F), XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED, "xrCreateSwapchain GL_RGBA16F");
  // 0x8058 is GL_RGBA8. The control file narrows the offered formats to that one format.
  WriteControl("formats=0x8058\n");
  int64_t formats[4];
  uint32_t n = 0;
  Expect(rig.api.xrEnumerateSwapchainFormats(rig.session, 4, &n, formats), XR_SUCCESS, "xrEnumerateSwapchainFormats");
  REQUIRE(n == 1 && formats[0] == GL_RGBA8, "formats from the control file: %u, first 0x%llx", n, static_cast<unsigned long long>(formats[0]));
  // The default format, sRGB, is no longer offered either.
  Expect(rig.CreateSwapchain(GL_SRGB8_ALPHA8), XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED, "xrCreateSwapchain sRGB when only RGBA8 is offered");
  Expect(rig.CreateSwapchain(GL_RGBA8), XR_SUCCESS, "xrCreateSwapchain GL_RGBA8");
  ClearControl();
  REQUIRE(HasRefusal(marks.Calls(), "xrCreateSwapchain", XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED), "no REFUSED record");
}

void SwapchainParameters() {
  Marks marks;
  Rig rig;
  rig.Start();
  XrSwapchain sc = XR_NULL_HANDLE;
  // Each probe starts from the valid create info and changes exactly one field, so every refusal
  // can be laid at that field.
  Expect(rig.CreateSwapchain(GL_SRGB8_ALPHA8, &sc, [](XrSwapchainCreateInfo& i) { i.sampleCount = 4; }), XR_ERROR_VALIDATION_FAILURE,
         "sampleCount 4");
  Expect(rig.CreateSwapchain(GL_SRGB8_ALPHA8, &sc, [](XrSwapchainCreateInfo& i) { i.usageFlags = XR_SWAPCHAIN_USAGE_SAMPLED_BIT; }),
         XR_ERROR_VALIDATION_FAILURE, "usage SAMPLED only");
  Expect(rig.CreateSwapchain(GL_SRGB8_ALPHA8, &sc, [](XrSwapchainCreateInfo& i) { i.arraySize = 2; }), XR_ERROR_VALIDATION_FAILURE,
         "arraySize 2");
  Expect(rig.CreateSwapchain(GL_SRGB8_ALPHA8, &sc, [](XrSwapchainCreateInfo& i) { i.width = 0; }), XR_ERROR_VALIDATION_FAILURE, "width 0");
  // One above 16384, so the refusal shows that 16384 is where the double stops accepting heights.
  Expect(rig.CreateSwapchain(GL_SRGB8_ALPHA8, &sc, [](XrSwapchainCreateInfo& i) { i.height = 16385; }), XR_ERROR_VALIDATION_FAILURE,
         "height 16385");
  // The header type names a different structure, so the double must refuse the create info.
  Expect(rig.CreateSwapchain(GL_SRGB8_ALPHA8, &sc, [](XrSwapchainCreateInfo& i) { i.type = XR_TYPE_SESSION_CREATE_INFO; }),
         XR_ERROR_VALIDATION_FAILURE, "create info of a wrong type");
  Expect(rig.CreateSwapchain(), XR_SUCCESS, "xrCreateSwapchain");
  uint32_t n = 0;
  XrSwapchainImageOpenGLKHR one{XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR};
  // With room for one image the call fails with SIZE_INSUFFICIENT but still reports the full
  // count, 3.
  Expect(rig.api.xrEnumerateSwapchainImages(rig.swapchain, 1, &n, reinterpret_cast<XrSwapchainImageBaseHeader*>(&one)),
         XR_ERROR_SIZE_INSUFFICIENT, "xrEnumerateSwapchainImages with room for 1");
  REQUIRE(n == 3, "count %u with SIZE_INSUFFICIENT", n);
  // The third element carries a D3D11 image type, so the array does not match an OpenGL swapchain.
  XrSwapchainImageOpenGLKHR three[3] = {{XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR}, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR}, {XR_TYPE_SWAPCHAIN_IMAGE_D3D11_KHR}};
  Expect(rig.api.xrEnumerateSwapchainImages(rig.swapchain, 3, &n, reinterpret_cast<XrSwapchainImageBaseHeader*>(three)),
         XR_ERROR_VALIDATION_FAILURE, "xrEnumerateSwapchainImages with a D3D11 image structure");
  // The session is bound to g_rc; with g_otherRc current, creating a swapchain must be refused.
  // g_rc is made current again before the check so a failure does not leave the wrong context.
  wglMakeCurrent(g_dc, g_otherRc);
  XrResult r = rig.CreateSwapchain(GL_SRGB8_ALPHA8, &sc);
  wglMakeCurrent(g_dc, g_rc);
  Expect(r, XR_ERROR_GRAPHICS_DEVICE_INVALID, "xrCreateSwapchain with another GL context current");
  // Destroyed without the context: the textures leak, and the record says so.
  Expect(rig.CreateSwapchain(GL_SRGB8_ALPHA8, &sc), XR_SUCCESS, "xrCreateSwapchain");
  wglMakeCurrent(nullptr, nullptr);
  r = rig.api.xrDestroySwapchain(sc);
  wglMakeCurrent(g_dc, g_rc);
  Expect(r, XR_SUCCESS, "xrDestroySwapchain without the context");
  // The handle was destroyed above, so using it again must be refused.
  Expect(rig.api.xrDestroySwapchain(sc), XR_ERROR_HANDLE_INVALID, "xrDestroySwapchain twice");
  std::string calls = marks.Calls();
  REQUIRE(calls.find("textures leaked") != std::string::npos, "no record of the leaked textures");
  REQUIRE(HasRefusal(calls, "xrEnumerateSwapchainImages", XR_ERROR_SIZE_INSUFFICIENT), "no REFUSED record of the small array");
  REQUIRE(HasRefusal(calls, "xrCreateSwapchain", XR_ERROR_VALIDATION_FAILURE) &&
              HasRefusal(calls, "xrCreateSwapchain", XR_ERROR_GRAPHICS_DEVICE_INVALID) &&
              HasRefusal(calls, "xrDestroySwapchain", XR_ERROR_HANDLE_INVALID),
          "REFUSED records missing");
}

void SessionBeforeRequirements() {
  Marks marks;
  Rig rig;
  rig.Instance();
  Expect(rig.GetSystem(), XR_SUCCESS, "xrGetSystem");
  // xrCreateSession before the graphics requirements were asked for must be refused with
  // GRAPHICS_REQUIREMENTS_CALL_MISSING.
  Expect(rig.CreateSession(), XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING, "xrCreateSession before the graphics requirements");
  REQUIRE(HasRefusal(marks.Calls(), "xrCreateSession", XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING), "no REFUSED record");
  rig.Requirements();
  Expect(rig.CreateSession(), XR_SUCCESS, "xrCreateSession after them");
}

void SessionBinding() {
  Marks marks;
  Rig rig;
  rig.Instance();
  Expect(rig.GetSystem(), XR_SUCCESS, "xrGetSystem");
  rig.Requirements();
  // No graphics binding at all in the create info.
  Expect(rig.CreateSession(g_dc, g_rc, false), XR_ERROR_GRAPHICS_DEVICE_INVALID, "xrCreateSession without a binding");
  Expect(rig.CreateSession(g_dc, nullptr), XR_ERROR_GRAPHICS_DEVICE_INVALID, "xrCreateSession with a null hGLRC");
  // g_otherRc is a real context but not the current one.
  Expect(rig.CreateSession(g_dc, g_otherRc), XR_ERROR_GRAPHICS_DEVICE_INVALID, "xrCreateSession with a context not current");
  // No context current at all; g_rc is made current again right after, before anything is checked.
  wglMakeCurrent(nullptr, nullptr);
  XrResult r = rig.CreateSession();
  wglMakeCurrent(g_dc, g_rc);
  Expect(r, XR_ERROR_GRAPHICS_DEVICE_INVALID, "xrCreateSession with no context current");
  REQUIRE(HasRefusal(marks.Calls(), "xrCreateSession", XR_ERROR_GRAPHICS_DEVICE_INVALID), "no REFUSED record");
  Expect(rig.CreateSession(), XR_SUCCESS, "xrCreateSession");
  // Keeps the handle of the session just created; the refused call below receives rig.session as
  // its output.
  XrSession second = rig.session;
  Expect(rig.CreateSession(), XR_ERROR_LIMIT_REACHED, "a second session on the instance");
  // Restores the handle from before the refused call, so rig.session names the session that
  // exists.
  rig.session = second;
}

void SessionStates() {
  Marks marks;
  Rig rig;
  rig.Instance();
  Expect(rig.GetSystem(), XR_SUCCESS, "xrGetSystem");
  rig.Requirements();
  Expect(rig.CreateSession(), XR_SUCCESS, "xrCreateSession");
  // READY has been queued but not polled, so xrBeginSession must be refused.
  Expect(rig.Begin(), XR_ERROR_SESSION_NOT_READY, "xrBeginSession before READY was polled");
  std::vector<XrSessionState> seen = rig.Poll();
  REQUIRE(!seen.empty() && seen.back() == XR_SESSION_STATE_READY, "no READY");
  XrSessionBeginInfo mono{XR_TYPE_SESSION_BEGIN_INFO};
  mono.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO;
  // Only primary stereo is supported.
  Expect(rig.api.xrBeginSession(rig.session, &mono), XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED, "xrBeginSession mono");
  Expect(rig.api.xrEndSession(rig.session), XR_ERROR_SESSION_NOT_RUNNING, "xrEndSession before xrBeginSession");
  Expect(rig.Begin(), XR_SUCCESS, "xrBeginSession");
  Expect(rig.Begin(), XR_ERROR_SESSION_RUNNING, "xrBeginSession twice");
  // A running session can only be ended once it is STOPPING.
  Expect(rig.api.xrEndSession(rig.session), XR_ERROR_SESSION_NOT_STOPPING, "xrEndSession while not STOPPING");
  Expect(rig.api.xrRequestExitSession(rig.session), XR_SUCCESS, "xrRequestExitSession");
  // The exit request has queued STOPPING, but until it is polled the session is not STOPPING.
  Expect(rig.api.xrEndSession(rig.session), XR_ERROR_SESSION_NOT_STOPPING, "xrEndSession before STOPPING was polled");
  seen = rig.Poll();
  REQUIRE(!seen.empty() && seen.back() == XR_SESSION_STATE_STOPPING, "no STOPPING");
  Expect(rig.api.xrEndSession(rig.session), XR_SUCCESS, "xrEndSession");
  std::string calls = marks.Calls();
  REQUIRE(HasRefusal(calls, "xrBeginSession", XR_ERROR_SESSION_NOT_READY) && HasRefusal(calls, "xrEndSession", XR_ERROR_SESSION_NOT_STOPPING),
          "REFUSED records missing");
}

void NoHeadsetThenHeadset() {
  Marks marks;
  // Written before the instance is created; the setting is read at xrGetSystem.
  WriteControl("headset=0\n");
  Rig rig;
  rig.Instance();
  Expect(rig.GetSystem(), XR_ERROR_FORM_FACTOR_UNAVAILABLE, "xrGetSystem with no headset");
  Expect(rig.GetSystem(), XR_ERROR_FORM_FACTOR_UNAVAILABLE, "xrGetSystem with no headset, again");
  // A missing headset is a condition the double simulates, not a misuse, so it is recorded as
  // SIMULATED, and no REFUSED line may appear.
  REQUIRE(HasSimulated(marks.Calls(), "xrGetSystem", XR_ERROR_FORM_FACTOR_UNAVAILABLE), "no SIMULATED record");
  REQUIRE(CountRefusals(marks.Calls()) == 0, "no headset drew a REFUSED record");
  // Rewriting the control file replaces headset=0, and the same instance then finds the system.
  WriteControl("headset=1\n");
  Expect(rig.GetSystem(), XR_SUCCESS, "xrGetSystem once the headset is back");
  ClearControl();
}

void NoOpenGl() {
  Marks marks;
  WriteControl("opengl=0\n");
  auto enumerate = GlobalEnumerate();
  // The count starts at 7, so that a count the call left unchanged would fail the check.
  uint32_t count = 7;
  Expect(enumerate(nullptr, 0, &count, nullptr), XR_SUCCESS, "xrEnumerateInstanceExtensionProperties");
  REQUIRE(count == 0, "%u extensions listed with opengl=0", count);
  XrInstance instance = XR_NULL_HANDLE;
  // With OpenGL switched off the extension is not present, so asking for it must fail.
  Expect(CreateInstance(&instance, {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME}), XR_ERROR_EXTENSION_NOT_PRESENT,
         "xrCreateInstance with XR_KHR_opengl_enable while opengl=0");
  REQUIRE(HasRefusal(marks.Calls(), "xrCreateInstance", XR_ERROR_EXTENSION_NOT_PRESENT), "no REFUSED record");
  // Once the control file is gone, the OpenGL extension is listed again, through the same function
  // pointer.
  ClearControl();
  Expect(enumerate(nullptr, 0, &count, nullptr), XR_SUCCESS, "xrEnumerateInstanceExtensionProperties");
  REQUIRE(count == 1, "%u extensions listed with opengl back", count);
}

void UnknownExtension() {
  Marks marks;
  XrInstance instance = XR_NULL_HANDLE;
  // A second extension the double does not offer makes the whole create call fail, even with the
  // OpenGL one beside it.
  Expect(CreateInstance(&instance, {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, "XR_KHR_vulkan_enable"}), XR_ERROR_EXTENSION_NOT_PRESENT,
         "xrCreateInstance with XR_KHR_vulkan_enable");
  REQUIRE(HasRefusal(marks.Calls(), "xrCreateInstance", XR_ERROR_EXTENSION_NOT_PRESENT), "no REFUSED record");
  // A value-initialized create info has no application name, which the double must refuse as
  // NAME_INVALID.
  XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
  Expect(GlobalCreate()(&info, &instance), XR_ERROR_NAME_INVALID, "xrCreateInstance without an application name");
}

void SessionLoss() {
  Marks marks;
  // The first session goes to LOSS_PENDING after its second frame.
  WriteControl("lose_session_after=2\n");
  {
    Rig rig;
    rig.Start();
    Expect(rig.CreateSwapchain(), XR_SUCCESS, "xrCreateSwapchain");
    rig.EmptyFrame();
    REQUIRE(rig.state != XR_SESSION_STATE_LOSS_PENDING, "lost after one frame");
    rig.EmptyFrame();
    // The state comes from the Poll inside the second EmptyFrame.
    REQUIRE(rig.state == XR_SESSION_STATE_LOSS_PENDING, "not LOSS_PENDING after the second frame");
    XrFrameState frame{XR_TYPE_FRAME_STATE};
    // Once lost, frame and image calls fail with SESSION_LOST, recorded as SIMULATED rather than
    // REFUSED.
    Expect(rig.api.xrWaitFrame(rig.session, nullptr, &frame), XR_ERROR_SESSION_LOST, "xrWaitFrame of a lost session");
    uint32_t index = 0;
    Expect(rig.api.xrAcquireSwapchainImage(rig.swapchain, nullptr, &index), XR_ERROR_SESSION_LOST, "xrAcquireSwapchainImage of a lost session");
    // A lost session can still be destroyed.
    Expect(rig.api.xrDestroySession(rig.session), XR_SUCCESS, "xrDestroySession of a lost session");
    REQUIRE(HasSimulated(marks.Calls(), "xrWaitFrame", XR_ERROR_SESSION_LOST) &&
                HasSimulated(marks.Calls(), "xrAcquireSwapchainImage", XR_ERROR_SESSION_LOST),
            "no SIMULATED record");
    REQUIRE(CountRefusals(marks.Calls()) == 0, "the loss drew a REFUSED record");
    REQUIRE(marks.Calls().find("SESSION LOST") != std::string::npos, "no record of the loss");
  }
  // A new instance and session go on past frame 2: each value loses once.
  Marks after;
  Rig rig;
  rig.Start();
  // Four empty frames carry the new session past frame 2 while the control setting is still
  // present.
  for (int i = 0; i < 4; ++i) rig.EmptyFrame();
  REQUIRE(rig.state == XR_SESSION_STATE_FOCUSED, "the recovered session is %d, not FOCUSED", rig.state);
  REQUIRE(CountRefusals(after.Calls()) == 0, "the recovered session drew REFUSED records");
  ClearControl();
}

void LayerValidation() {
  Marks marks;
  Rig rig;
  rig.Start();
  Expect(rig.CreateSwapchain(), XR_SUCCESS, "xrCreateSwapchain");
  rig.FramesUntilFocused();
  // One refusal case: its name for messages, the result wanted, and a change applied to a valid
  // pair of eye quads.
  struct Case {
    const char* name;
    XrResult want;
    std::function<void(XrCompositionLayerQuad&, XrCompositionLayerQuad&)> change;
  };
  // A VIEW space that is created and destroyed at once, so a layer can name a space that no longer
  // exists.
  XrSpace destroyed = XR_NULL_HANDLE;
  XrReferenceSpaceCreateInfo sci{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  sci.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
  sci.poseInReferenceSpace.orientation.w = 1.0f;
  Expect(rig.api.xrCreateReferenceSpace(rig.session, &sci, &destroyed), XR_SUCCESS, "xrCreateReferenceSpace VIEW");
  Expect(rig.api.xrDestroySpace(destroyed), XR_SUCCESS, "xrDestroySpace");
  // An orientation of (0,0,0,2) is not a unit quaternion, so the space is refused.
  sci.poseInReferenceSpace.orientation.w = 2.0f;
  XrSpace bad = XR_NULL_HANDLE;
  Expect(rig.api.xrCreateReferenceSpace(rig.session, &sci, &bad), XR_ERROR_POSE_INVALID, "xrCreateReferenceSpace with a non-unit quaternion");
  // Each case breaks one field of one quad. For example, "rect outside" moves the right quad to
  // x=400, and 400+320 = 720 goes past the 640-pixel swapchain.
  const Case cases[] = {
      {"non-unit quaternion", XR_ERROR_POSE_INVALID, [](auto& l, auto&) { l.pose.orientation = {0, 0, 0, 0.5f}; }},
      {"size 0", XR_ERROR_VALIDATION_FAILURE, [](auto&, auto& r) { r.size.width = 0; }},
      {"eyeVisibility 7", XR_ERROR_VALIDATION_FAILURE, [](auto& l, auto&) { l.eyeVisibility = static_cast<XrEyeVisibility>(7); }},
      {"rect outside", XR_ERROR_SWAPCHAIN_RECT_INVALID, [](auto&, auto& r) { r.subImage.imageRect.offset.x = 400; }},
      {"rect negative", XR_ERROR_SWAPCHAIN_RECT_INVALID, [](auto& l, auto&) { l.subImage.imageRect.offset.y = -1; }},
      {"array index 1", XR_ERROR_VALIDATION_FAILURE, [](auto& l, auto&) { l.subImage.imageArrayIndex = 1; }},
      {"destroyed space", XR_ERROR_HANDLE_INVALID, [&](auto& l, auto&) { l.space = destroyed; }},
      {"cube layer", XR_ERROR_LAYER_INVALID, [](auto& l, auto&) { l.type = XR_TYPE_COMPOSITION_LAYER_CUBE_KHR; }},
  };
  for (const Case& c : cases) {
    // A mark per case, so that the REFUSED record found belongs to this case's frame.
    Marks one;
    Expect(rig.EyeFrame(c.change), c.want, c.name);
    REQUIRE(HasRefusal(one.Calls(), "xrEndFrame", c.want), "%s: no REFUSED record", c.name);
  }
  Marks ends;
  // displayTime 0 and the predicted time plus one are both refused; only the predicted time is
  // accepted.
  Expect(rig.EyeFrame(nullptr, [](XrTime& t, XrEnvironmentBlendMode&) { t = 0; }), XR_ERROR_TIME_INVALID, "displayTime 0");
  Expect(rig.EyeFrame(nullptr, [](XrTime& t, XrEnvironmentBlendMode&) { t += 1; }), XR_ERROR_TIME_INVALID, "displayTime not predicted");
  // ADDITIVE is not among the blend modes offered; only OPAQUE is.
  Expect(rig.EyeFrame(nullptr, [](XrTime&, XrEnvironmentBlendMode& b) { b = XR_ENVIRONMENT_BLEND_MODE_ADDITIVE; }),
         XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED, "blend mode ADDITIVE");
  // After the refused frames, each ended with no layers inside EyeFrame, a valid frame must
  // succeed.
  Expect(rig.EyeFrame(), XR_SUCCESS, "a valid frame after the refusals");
  std::string calls = ends.Calls();
  REQUIRE(HasRefusal(calls, "xrEndFrame", XR_ERROR_TIME_INVALID) && HasRefusal(calls, "xrEndFrame", XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED),
          "REFUSED records missing");
}

// A projection layer is taken too, and recorded per view; images=0 writes no picture.
void ProjectionAndNoImages() {
  Marks marks;
  // With images=0 the double records layers but writes no picture files.
  WriteControl("images=0\n");
  Rig rig;
  rig.Start();
  Expect(rig.CreateSwapchain(), XR_SUCCESS, "xrCreateSwapchain");
  rig.FramesUntilFocused();
  // Deleted after the earlier frames, so a picture file present later can only come from the
  // projection frame below.
  DeleteFileW(Record(L"xr_layer_left.ppm").c_str());
  XrFrameState frame = rig.Wait();
  rig.BeginFrame();
  // Acquire and release, so the layer names a released image, which its swapchain needs.
  rig.Acquire();
  rig.Release();
  XrCompositionLayerProjectionView views[2] = {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}, {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
  for (int v = 0; v < 2; ++v) {
    // The views sit 3 cm left and right of the origin. The fov angles are in the order left,
    // right, up, down.
    views[v].pose = {{0, 0, 0, 1}, {v == 0 ? -0.03f : 0.03f, 0, 0}};
    views[v].fov = {-0.7f, 0.7f, 0.7f, -0.7f};
    views[v].subImage.swapchain = rig.swapchain;
    // The left view shows columns 0 to 319 and the right view columns 320 to 639 of the same
    // swapchain.
    views[v].subImage.imageRect = {{v * 320, 0}, {320, 360}};
  }
  XrCompositionLayerProjection projection{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  projection.space = rig.local;
  // A stereo projection needs two views; one must be refused as VALIDATION_FAILURE.
  projection.viewCount = 1;
  projection.views = views;
  Expect(rig.End(frame.predictedDisplayTime, {reinterpret_cast<XrCompositionLayerBaseHeader*>(&projection)}),
         XR_ERROR_VALIDATION_FAILURE, "a projection layer of one view");
  projection.viewCount = 2;
  Expect(rig.End(frame.predictedDisplayTime, {reinterpret_cast<XrCompositionLayerBaseHeader*>(&projection)}), XR_SUCCESS,
         "a projection layer of two views");
  std::vector<std::string> lines = Lines(marks.Layers());
  // Three lines: the frame line and one line per view. The prefixes are 34 and 35 characters long
  // because "right" is one letter longer than "left".
  REQUIRE(lines.size() == 3 && lines[1].compare(0, 34, "projection eye=left space=LOCAL po") == 0 &&
              lines[2].compare(0, 35, "projection eye=right space=LOCAL po") == 0,
          "projection records: %s", marks.Layers().c_str());
  // image=none marks that no picture was taken with images=0.
  REQUIRE(lines[1].find("rect=0,0,320,360") != std::string::npos && lines[2].find("rect=320,0,320,360") != std::string::npos &&
              lines[1].find("image=none") != std::string::npos,
          "projection record: %s", lines[1].c_str());
  // The picture file must still be absent.
  REQUIRE(GetFileAttributesW(Record(L"xr_layer_left.ppm").c_str()) == INVALID_FILE_ATTRIBUTES, "a picture written with images=0");
  ClearControl();
}

// The double's own GL work (making swapchain textures, reading the submitted images) leaves
// the game's bindings and pixel-store state as they were; with no context current at
// xrEndFrame it makes the session's current for the read and then none again.
void GlStateKept() {
  // Buffer objects are needed to bind pixel pack and unpack buffers; like the framebuffer
  // functions, they come through wglGetProcAddress.
  auto genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(reinterpret_cast<void*>(wglGetProcAddress("glGenBuffers")));
  auto bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(reinterpret_cast<void*>(wglGetProcAddress("glBindBuffer")));
  auto bufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(reinterpret_cast<void*>(wglGetProcAddress("glBufferData")));
  REQUIRE(genBuffers && bindBuffer && bufferData, "no buffer objects");
  GLuint texture = 0, buffers[2] = {};
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  genBuffers(2, buffers);
  bindBuffer(GL_PIXEL_PACK_BUFFER, buffers[0]);
  bufferData(GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
  bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[1]);
  bufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STREAM_DRAW);
  // Values other than the GL defaults (alignment 4, row length 0, skip rows 0), so a double that
  // resets them to the defaults would be caught.
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glPixelStorei(GL_PACK_ROW_LENGTH, 7);
  glPixelStorei(GL_PACK_SKIP_ROWS, 3);
  // Reads back the texture binding, both buffer bindings and the three pack settings, and compares
  // them with what was set above.
  auto requireKept = [&](const char* after) {
    GLint t = 0, pack = 0, unpack = 0, align = 0, row = 0, skip = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &t);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skip);
    REQUIRE(t == static_cast<GLint>(texture) && pack == static_cast<GLint>(buffers[0]) && unpack == static_cast<GLint>(buffers[1]) &&
                align == 2 && row == 7 && skip == 3,
            "after %s: texture %d pack buffer %d unpack buffer %d alignment %d row length %d skip rows %d (set: texture %u, "
            "buffers %u and %u, 2, 7, 3)",
            after, t, pack, unpack, align, row, skip, texture, buffers[0], buffers[1]);
  };
  Marks marks;
  Rig rig;
  rig.Start();
  Expect(rig.CreateSwapchain(), XR_SUCCESS, "xrCreateSwapchain");
  glBindTexture(GL_TEXTURE_2D, texture);
  requireKept("xrCreateSwapchain");
  rig.FramesUntilFocused();
  XrFrameState frame = rig.Wait();
  rig.BeginFrame();
  uint32_t index = rig.Acquire();
  Fill(rig.textures[index], 0, 0, 640, 360, {40, 80, 120});
  rig.Release();
  glBindTexture(GL_TEXTURE_2D, texture);
  // One quad for both eyes, named after the visibility in the picture file xr_layer_both.ppm.
  XrCompositionLayerQuad quad = rig.Quad(XR_EYE_VISIBILITY_BOTH, 0);
  Expect(rig.End(frame.predictedDisplayTime, {reinterpret_cast<XrCompositionLayerBaseHeader*>(&quad)}), XR_SUCCESS, "xrEndFrame");
  requireKept("xrEndFrame");
  Picture both = ReadPpm(L"xr_layer_both.ppm");
  // The picture must hold the colour written before the release, over every row.
  RequireRows(both, L"xr_layer_both.ppm", 0, both.height, {40, 80, 120});
  // No context current at xrEndFrame: the image is still read, and none is current after.
  frame = rig.Wait();
  rig.BeginFrame();
  index = rig.Acquire();
  Fill(rig.textures[index], 0, 0, 640, 360, {120, 80, 40});
  rig.Release();
  // No context current, so the double has to make the session's context current itself to read the
  // image.
  wglMakeCurrent(nullptr, nullptr);
  XrResult r = rig.End(frame.predictedDisplayTime, {reinterpret_cast<XrCompositionLayerBaseHeader*>(&quad)});
  // Read before g_rc is made current again, so it shows what the double left current.
  HGLRC after = wglGetCurrentContext();
  wglMakeCurrent(g_dc, g_rc);
  Expect(r, XR_SUCCESS, "xrEndFrame with no context current");
  REQUIRE(after == nullptr, "xrEndFrame left a context current");
  both = ReadPpm(L"xr_layer_both.ppm");
  // The new colour proves that this frame's image was read, not the picture of the frame before.
  RequireRows(both, L"xr_layer_both.ppm", 0, both.height, {120, 80, 40});
  requireKept("xrEndFrame without a current context");
  REQUIRE(CountRefusals(marks.Calls()) == 0, "REFUSED records");
  // Resets the bindings and pack settings to the GL defaults, so later scenarios start from
  // ordinary state.
  bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void HandlesAndTypes() {
  Marks marks;
  Rig rig;
  rig.Instance();
  // A system get info whose header says it is a session create info; the double must refuse the
  // mismatch.
  XrSystemGetInfo wrong{XR_TYPE_SESSION_CREATE_INFO};
  wrong.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId system = 0;
  Expect(rig.api.xrGetSystem(rig.instance, &wrong, &system), XR_ERROR_VALIDATION_FAILURE, "xrGetSystem with a wrong structure type");
  XrSystemProperties sp{XR_TYPE_SYSTEM_PROPERTIES};
  // No system has been asked for on this instance, so any system id is unknown to it.
  Expect(rig.api.xrGetSystemProperties(rig.instance, 12345, &sp), XR_ERROR_SYSTEM_INVALID, "xrGetSystemProperties of an unknown system");
  XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
  begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  // No session exists on this instance, so any non-null session handle is unknown.
  Expect(rig.api.xrBeginSession(reinterpret_cast<XrSession>(static_cast<uintptr_t>(0x77)), &begin), XR_ERROR_HANDLE_INVALID,
         "xrBeginSession of an unknown session");
  XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
  Expect(rig.api.xrPollEvent(ToBogus(), &event), XR_ERROR_HANDLE_INVALID, "xrPollEvent of an unknown instance");
  XrInstance gone = rig.instance;
  Expect(rig.api.xrDestroyInstance(gone), XR_SUCCESS, "xrDestroyInstance");
  // Cleared so that ~Rig does not destroy the instance a second time.
  rig.instance = XR_NULL_HANDLE;
  // A destroyed instance is refused just like one that was never made.
  Expect(rig.api.xrPollEvent(gone, &event), XR_ERROR_HANDLE_INVALID, "xrPollEvent of a destroyed instance");
  std::string calls = marks.Calls();
  REQUIRE(HasRefusal(calls, "xrGetSystem", XR_ERROR_VALIDATION_FAILURE) && HasRefusal(calls, "xrBeginSession", XR_ERROR_HANDLE_INVALID) &&
              HasRefusal(calls, "xrPollEvent", XR_ERROR_HANDLE_INVALID),
          "REFUSED records missing");
}

}  // namespace

// A crash is reported as one, not left to a debugger that waits.
LONG WINAPI Crashed(EXCEPTION_POINTERS* e) {
  // Exit code 3, apart from the 1 for failed scenarios, marks a crash.
  std::printf("FAIL crashed: exception 0x%08lx at %p\n", e->ExceptionRecord->ExceptionCode, e->ExceptionRecord->ExceptionAddress);
  std::fflush(stdout);
  ExitProcess(3);
}

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(Crashed);
  // The records folder, emptied, before the double reads it.
  wchar_t cwd[MAX_PATH];
  // The records folder lives in the current directory, not beside the program.
  GetCurrentDirectoryW(MAX_PATH, cwd);
  g_recordDir = std::wstring(cwd) + L"\\xr_double_records";
  CreateDirectoryW(g_recordDir.c_str(), nullptr);
  // Every record and picture file is deleted, so the Marks of the first scenario start from empty
  // files.
  for (const wchar_t* name : {L"xr_calls.txt", L"xr_layers.txt", L"xr_control.txt", L"xr_layer_left.ppm", L"xr_layer_right.ppm",
                              L"xr_layer_both.ppm"})
    DeleteFileW(Record(name).c_str());
  // Set before LoadLibrary, so the double, loaded into this same process, finds the folder.
  SetEnvironmentVariableW(L"SL_XR_DOUBLE_DIR", g_recordDir.c_str());

  // Found as the loader finds it: the manifest's library_path, relative to the manifest.
  std::wstring manifest;
  if (argc > 1) {
    manifest = Widen(argv[1]);
  } else {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    manifest = self;
    // Without an argument, runtime.json is looked for in the folder of the program.
    manifest = manifest.substr(0, manifest.find_last_of(L"\\/") + 1) + L"runtime.json";
  }
  std::string json = ReadWhole(manifest);
  size_t key = json.find("\"library_path\"");
  // The value of library_path is taken as the first quoted text after the colon that follows the
  // key. For example, "library_path": "bin/double.dll" gives bin/double.dll. A missing key, colon
  // or quote ends in the failure below.
  size_t open = key == std::string::npos ? key : json.find('"', json.find(':', key) + 1);
  size_t close = open == std::string::npos ? open : json.find('"', open + 1);
  if (close == std::string::npos) {
    std::printf("FAIL manifest: no library_path in %ls\n", manifest.c_str());
    return 1;
  }
  std::wstring library = Widen(json.substr(open + 1, close - open - 1));
  // As the loader reads it: a bare file name is left to LoadLibrary's search (which would find
  // the DLL beside this program, not beside the manifest); a relative path is the manifest's.
  if (library.find_first_of(L"\\/") == std::wstring::npos) {
    std::printf("FAIL manifest: library_path %ls has no path separator, so the loader would not look beside the manifest\n",
                library.c_str());
    return 1;
  }
  // A path with a drive colon, or one that starts with a slash, is used as it stands. Any other
  // path is joined to the manifest's folder: bin/double.dll beside C:\rt\runtime.json becomes
  // C:\rt\bin/double.dll.
  if (library.find(L':') == std::wstring::npos && library[0] != L'\\' && library[0] != L'/')
    library = manifest.substr(0, manifest.find_last_of(L"\\/") + 1) + library;
  HMODULE runtime = LoadLibraryW(library.c_str());
  if (runtime == nullptr) {
    std::printf("FAIL manifest: LoadLibrary %ls failed (%lu)\n", library.c_str(), GetLastError());
    return 1;
  }
  g_negotiate = reinterpret_cast<PFN_xrNegotiateLoaderRuntimeInterface>(
      reinterpret_cast<void*>(GetProcAddress(runtime, "xrNegotiateLoaderRuntimeInterface")));
  if (g_negotiate == nullptr) {
    std::printf("FAIL manifest: no xrNegotiateLoaderRuntimeInterface export\n");
    return 1;
  }

  // A scenario is a name printed in its PASS or FAIL line and a function that throws Failure when
  // it fails.
  struct Scenario {
    const char* name;
    void (*run)();
  };
  // Negotiation must stay first, because it fills g_gipa, which every later scenario needs.
  const Scenario scenarios[] = {
      {"negotiation", Negotiation},
      {"proc_addresses", ProcAddresses},
      {"valid_sequence", ValidSequence},
      {"frame_order", FrameOrder},
      {"swapchain_image_order", SwapchainImageOrder},
      {"layer_image_not_released", LayerImageNotReleased},
      {"layer_validation", LayerValidation},
      {"unsupported_format", UnsupportedFormat},
      {"swapchain_parameters", SwapchainParameters},
      {"session_before_requirements", SessionBeforeRequirements},
      {"session_binding", SessionBinding},
      {"session_states", SessionStates},
      {"no_headset_then_headset", NoHeadsetThenHeadset},
      {"no_opengl", NoOpenGl},
      {"unknown_extension", UnknownExtension},
      {"session_loss", SessionLoss},
      {"projection_and_no_images", ProjectionAndNoImages},
      {"gl_state_kept", GlStateKept},
      {"handles_and_types", HandlesAndTypes},
  };
  int failures = 0;
  try {
    // Every scenario after Negotiation uses the window and contexts, so a GL failure stops the
    // program before any scenario runs.
    SetUpGl();
  } catch (const Failure& f) {
    std::printf("FAIL gl_setup: %s\n", f.what.c_str());
    return 1;
  }
  for (const Scenario& s : scenarios) {
    // Only Negotiation can run without g_gipa; if it failed, every other scenario is reported as
    // failed without running.
    bool needsRuntime = s.run != Negotiation;
    if (needsRuntime && g_gipa == nullptr) {
      std::printf("FAIL %s: no xrGetInstanceProcAddr from the negotiation\n", s.name);
      ++failures;
      continue;
    }
    try {
      s.run();
      std::printf("PASS %s\n", s.name);
    } catch (const Failure& f) {
      std::printf("FAIL %s: %s\n", s.name, f.what.c_str());
      ++failures;
    }
    // Flushed after each line, so the output written so far survives if a later scenario crashes.
    std::fflush(stdout);
    // Removes any control settings a scenario left behind, including one that failed before its
    // own ClearControl.
    ClearControl();
  }
  // The scenario count is the size of the table, so adding a row updates it.
  std::printf("%d of %zu scenarios failed\n", failures, sizeof scenarios / sizeof scenarios[0]);
  // Exit code 0 only if every scenario passed, and 1 if any failed.
  return failures == 0 ? 0 : 1;
}
