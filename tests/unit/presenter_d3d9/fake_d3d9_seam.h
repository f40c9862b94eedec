/*
 * Lets tests drive the presenter without a GPU and read back the order of its Direct3D, interop
 * and OpenGL calls. Calls that can fail go through Record, which counts calls per method and
 * answers the failure set by Fail on the matching call. Calls that create something then go
 * through Make, which numbers the object from one shared counter and adds its name to the line
 * Record just wrote. Free and DeleteGL take names out of live, so an empty live after teardown
 * shows each handout came back. libraryLoads and releasedWhileUnloaded let a test check that
 * Direct3D releases happen while d3d9.dll is still counted as loaded.
 */
#pragma once
// A recording Direct3D 9Ex / interop / GL seam. Every call is kept as text in `calls`; objects
// are handed out as "#1", "#2"... in creation order and tracked until released, so a test can
// see what is still alive. `Fail(method, nth, result)` makes the nth call of a method fail.

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "present/d3d9_seam.h"

namespace sl::testing {

class FakeD3D9Seam : public D3D9Seam {
 public:
  // One entry per seam call, in call order; the test's Driver writes its NVAPI notes here too.
  // Creating calls end in " -> #N<kind>" or " -> glN", so an expected trace shows which handout
  // each later call used.
  std::vector<std::string> calls;
  std::set<std::string> live;  // objects, interop handles, GL names and the library not yet freed
  // Answer of IsWddmSystem; false makes the presenter stop before it loads d3d9.dll.
  bool wddm = true;
  // Answer of DxInteropOffered; false stops creation right after the extension check.
  bool interopOffered = true;
  // Written to GetAdapterDisplayFormat's output only when that call succeeds; a failed call leaves
  // the caller's variable as it was.
  uint32_t displayFormat = d3d::kFormatX8R8G8B8;
  // Written to GetVertexProcessingCaps' output under the same rule.
  uint32_t vertexCaps = 0x7B;
  // Returned by LastError, which records no call; tests set it so a failing interop call is
  // reported with a chosen code.
  uint32_t lastError = 0;
  // Returned by every CheckFramebufferStatus call.
  uint32_t framebufferStatus = 0x8CD5;
  // Returned by every DXUnlockObjects call, while DXLockObjects always answers 1; 0 makes the
  // presenter log a failed deactivation.
  int unlockResult = 1;
  D3DPresentParams params;  // of the last CreateDevice
  // Kept like params, even when the CreateDevice call is made to fail.
  uint32_t behaviourFlags = 0;
  // d3d9.dll's load count, as the loader keeps it, and every release made while it was 0: the
  // last release of a Direct3D object runs code of that module.
  int libraryLoads = 0;
  // Holds each such object by its Name, "?" for a pointer Make never returned.
  std::vector<std::string> releasedWhileUnloaded;

  // The nth (1-based) call of `method` fails; `result` is its HRESULT where it has one.
  void Fail(const std::string& method, int nth, int32_t result = d3d::kFail) {
    // One failure per method: calling Fail again for the same method replaces the first. Counting
    // runs from the seam's first call of that method. For example, Fail("CreateTexture", 2) lets
    // calls 1 and 3 succeed, and only call 2 answers result.
    failures[method] = {nth, result};
  }

  // A pointer Make never returned prints "?" and a null one prints "null", so a trace shows when
  // the presenter passes something foreign or empty.
  std::string Name(const void* object) const {
    auto it = names.find(object);
    return it == names.end() ? (object ? "?" : "null") : it->second;
  }
  // Prefix match. For example, "glGenFramebuffers" also counts "glGenFramebuffers -> gl5", and
  // "NvAPI_Stereo_SetActiveEye(2)" counts only that eye value.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& call : calls) n += call.rfind(prefix, 0) == 0;
    return n;
  }

  bool LinkWglExtensions(void* window) override {
    // Goes through Record, so Fail can make it fail; Ptr keeps the window's address out of the
    // text.
    return Record("LinkWglExtensions", "(" + Ptr(window) + ")") == 0;
  }
  bool DxInteropOffered() override {
    // Recorded directly, so Fail cannot reach it; only interopOffered decides the answer.
    calls.push_back("DxInteropOffered");
    return interopOffered;
  }
  bool IsWddmSystem() override {
    calls.push_back("IsWddmSystem");
    return wddm;
  }
  uint32_t LastError() override { return lastError; }

  void* LoadD3D9Library() override {
    // A failed load returns null without raising the count. A successful one raises libraryLoads,
    // so the count and the live "#Nlibrary" entry agree.
    if (Record("LoadD3D9Library", "") != 0) return nullptr;
    ++libraryLoads;
    return Make("library");
  }
  void FreeD3D9Library(void* library) override {
    // Lowers the count for any pointer, then records the call and drops the name from live.
    --libraryLoads;
    Free("FreeD3D9Library", library);
  }
  void* FindCreate9Ex(void* library) override {
    if (Record("FindCreate9Ex", "(" + Name(library) + ")") != 0) return nullptr;
    // The address of createFunction is returned; any non-null value serves, since Create9Ex
    // ignores its first argument.
    return &createFunction;
  }
  int32_t Create9Ex(void*, uint32_t sdkVersion, D3DObject* d3d9Ex) override {
    // The SDK version goes into the text, for example "Create9Ex(32)". On failure null is written
    // to the output, so the caller gets no object.
    int32_t result = Record("Create9Ex", "(" + std::to_string(sdkVersion) + ")");
    *d3d9Ex = result == 0 ? Make("d3d9ex") : nullptr;
    return result;
  }
  D3DObject QueryDirect3D9(D3DObject d3d9Ex) override {
    if (Record("QueryDirect3D9", "(" + Name(d3d9Ex) + ")") != 0) return nullptr;
    // A separate "d3d9" handout, so teardown must release it apart from the 9Ex object before live
    // can be empty.
    return Make("d3d9");
  }
  int32_t GetAdapterDisplayFormat(D3DObject, uint32_t* format) override {
    int32_t result = Record("GetAdapterDisplayFormat", "");
    if (result == 0) *format = displayFormat;
    return result;
  }
  int32_t CheckDepthStencilSupport(D3DObject) override { return Record("CheckDepthStencilSupport", ""); }
  int32_t GetVertexProcessingCaps(D3DObject, uint32_t* caps) override {
    int32_t result = Record("GetVertexProcessingCaps", "");
    if (result == 0) *caps = vertexCaps;
    return result;
  }
  int32_t CreateDevice(D3DObject d3d9Ex, void* focusWindow, uint32_t flags,
                       const D3DPresentParams& p, D3DObject* device) override {
    // Copied before Record, so a test can read what was requested even when the call is made to
    // fail.
    params = p;
    behaviourFlags = flags;
    int32_t result = Record("CreateDevice", "(" + Name(d3d9Ex) + "," + Ptr(focusWindow) + ")");
    *device = result == 0 ? Make("device") : nullptr;
    return result;
  }
  int32_t GetBackBuffer(D3DObject device, D3DObject* surface) override {
    int32_t result = Record("GetBackBuffer", "(" + Name(device) + ")");
    *surface = result == 0 ? Make("backbuffer") : nullptr;
    return result;
  }
  int32_t CreateTexture(D3DObject, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                        uint32_t format, D3DObject* texture) override {
    // Size, levels, usage and format go into the text, for example
    // "CreateTexture(640x480,0,0,21)"; the device argument does not.
    int32_t result = Record("CreateTexture", "(" + std::to_string(width) + "x" + std::to_string(height) +
                                                 "," + std::to_string(levels) + "," + std::to_string(usage) +
                                                 "," + std::to_string(format) + ")");
    *texture = result == 0 ? Make("texture") : nullptr;
    return result;
  }
  int32_t GetSurfaceLevel(D3DObject texture, uint32_t level, D3DObject* surface) override {
    int32_t result =
        Record("GetSurfaceLevel", "(" + Name(texture) + "," + std::to_string(level) + ")");
    *surface = result == 0 ? Make("surface") : nullptr;
    return result;
  }
  int32_t CreateDepthStencilSurface(D3DObject, uint32_t width, uint32_t height,
                                    D3DObject* surface) override {
    int32_t result = Record("CreateDepthStencilSurface",
                            "(" + std::to_string(width) + "x" + std::to_string(height) + ")");
    *surface = result == 0 ? Make("depth") : nullptr;
    return result;
  }
  int32_t StretchRect(D3DObject, D3DObject source, D3DObject destination) override {
    return Record("StretchRect", "(" + Name(source) + "->" + Name(destination) + ")");
  }
  int32_t PresentDevice(D3DObject device) override {
    return Record("PresentDevice", "(" + Name(device) + ")");
  }
  void Release(D3DObject object) override {
    // Checked before freeing: a release made while libraryLoads is 0 or less is listed by name.
    if (libraryLoads <= 0) releasedWhileUnloaded.push_back(Name(object));
    Free("Release", object);
  }

  InteropHandle DXOpenDevice(D3DObject device) override {
    // A failure returns null; the presenter then reads LastError to build its message.
    if (Record("DXOpenDevice", "(" + Name(device) + ")") != 0) return nullptr;
    return Make("interop");
  }
  bool DXCloseDevice(InteropHandle device) override {
    // Always answers true. Like DXUnregisterObject, it only records the call and drops the handle
    // from live.
    Free("DXCloseDevice", device);
    return true;
  }
  InteropHandle DXRegisterObject(InteropHandle, D3DObject object, uint32_t name, uint32_t type,
                                 uint32_t access) override {
    // Records the Direct3D object, the GL name as "glN", the type and the access, for example
    // "DXRegisterObject(#7texture,gl1,3553,1)".
    if (Record("DXRegisterObject", "(" + Name(object) + ",gl" + std::to_string(name) + "," +
                                       std::to_string(type) + "," + std::to_string(access) + ")") != 0)
      return nullptr;
    return Make("registration");
  }
  bool DXUnregisterObject(InteropHandle, InteropHandle object) override {
    Free("DXUnregisterObject", object);
    return true;
  }
  int DXLockObjects(InteropHandle, int count, InteropHandle* objects) override {
    // Handles are listed in the order given, so a test sees which objects one lock covered; the
    // lock never fails.
    calls.push_back("DXLockObjects(" + List(count, objects) + ")");
    return 1;
  }
  int DXUnlockObjects(InteropHandle, int count, InteropHandle* objects) override {
    calls.push_back("DXUnlockObjects(" + List(count, objects) + ")");
    return unlockResult;
  }

  uint32_t GetGLError() override {
    calls.push_back("glGetError");
    // Hands out pendingGLErrors oldest first, one per call, and 0 once the queue is empty.
    if (pendingGLErrors.empty()) return 0;
    uint32_t error = pendingGLErrors.front();
    pendingGLErrors.erase(pendingGLErrors.begin());
    return error;
  }
  std::vector<uint32_t> pendingGLErrors;
  uint32_t GenTexture() override {
    // Textures and framebuffers share glNames, so after four textures the first framebuffer is
    // gl5. GL names bypass Make and the object counter; live holds them as "glN".
    uint32_t name = ++glNames;
    calls.push_back("glGenTextures -> gl" + std::to_string(name));
    live.insert("gl" + std::to_string(name));
    return name;
  }
  void DeleteTexture(uint32_t name) override { DeleteGL("glDeleteTextures", name); }
  uint32_t GenFramebuffer() override {
    uint32_t name = ++glNames;
    calls.push_back("glGenFramebuffers -> gl" + std::to_string(name));
    live.insert("gl" + std::to_string(name));
    return name;
  }
  void DeleteFramebuffer(uint32_t name) override { DeleteGL("glDeleteFramebuffers", name); }
  void BindFramebuffer(uint32_t target, uint32_t name) override {
    // The target prints in hex and the name as "glN", so unbinding reads "gl0".
    calls.push_back("glBindFramebuffer(" + Hex(target) + ",gl" + std::to_string(name) + ")");
  }
  void FramebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t textureTarget,
                            uint32_t texture, int level) override {
    calls.push_back("glFramebufferTexture2D(" + Hex(target) + "," + Hex(attachment) + "," +
                    Hex(textureTarget) + ",gl" + std::to_string(texture) + "," +
                    std::to_string(level) + ")");
  }
  uint32_t CheckFramebufferStatus(uint32_t) override {
    calls.push_back("glCheckFramebufferStatus");
    return framebufferStatus;
  }
  void BlitFramebuffer(int a, int b, int c, int d, int e, int f, int g, int h, uint32_t mask,
                       uint32_t filter) override {
    // The eight coordinates come in order, then mask and filter in hex, so a destination flipped
    // on y shows as "0,480,640,0".
    calls.push_back("glBlitFramebuffer(" + std::to_string(a) + "," + std::to_string(b) + "," +
                    std::to_string(c) + "," + std::to_string(d) + "," + std::to_string(e) + "," +
                    std::to_string(f) + "," + std::to_string(g) + "," + std::to_string(h) + "," +
                    Hex(mask) + "," + Hex(filter) + ")");
  }

 private:
  // What Fail stored: the 1-based call number to fail and the value Record answers for it.
  struct Failure {
    int nth;
    int32_t result;
  };

  static std::string Hex(uint32_t value) {
    // Sixteen bytes hold "0x" plus up to eight uppercase digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
  }
  // Any non-null pointer prints "window", so traces do not depend on where the test's window
  // lives.
  static std::string Ptr(const void* p) { return p ? "window" : "null"; }
  std::string List(int count, InteropHandle* objects) const {
    std::string text;
    // Names are joined with commas and no spaces; a count of 0 gives an empty list.
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + Name(objects[i]);
    return text;
  }
  // Records the call and answers its result: 0, or the injected failure.
  int32_t Record(const std::string& method, const std::string& arguments) {
    calls.push_back(method + arguments);
    int n = ++callCounts[method];
    auto it = failures.find(method);
    // Only the exact nth call fails, and calls after it answer 0 again, which lets a later
    // creation attempt succeed.
    return it != failures.end() && it->second.nth == n ? it->second.result : 0;
  }
  void* Make(const std::string& kind) {
    // Must follow the push of its call, since it appends to calls.back(). The pointer is 0x1000
    // plus the counter, so the first handout is 0x1001 named "#1library"; handouts are distinct
    // and never null.
    std::string name = "#" + std::to_string(++objectCount) + kind;
    void* object = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + objectCount));
    names[object] = name;
    live.insert(name);
    calls.back() += " -> " + name;
    return object;
  }
  void Free(const std::string& method, const void* object) {
    // Records even null or unknown pointers; those print as "null" or "?" and erase nothing that
    // Make put in live.
    calls.push_back(method + "(" + Name(object) + ")");
    live.erase(Name(object));
  }
  void DeleteGL(const std::string& method, uint32_t name) {
    calls.push_back(method + "(gl" + std::to_string(name) + ")");
    // Works on the name text, so deleting a name twice, or one never generated, only records the
    // call.
    live.erase("gl" + std::to_string(name));
  }

  std::map<std::string, Failure> failures;
  // Only calls made through Record are counted.
  std::map<std::string, int> callCounts;
  // Entries are never erased, so a released object still prints under its name.
  std::map<const void*, std::string> names;
  int objectCount = 0;
  uint32_t glNames = 0;
  // Only its address is used.
  int createFunction = 0;
};

}  // namespace sl::testing
