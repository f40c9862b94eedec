// The real calls behind the Direct3D 9Ex presenter.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d9.h>

#include "gl/gl_loader.h"
#include "gl_dispatch.h"
#include "present/d3d9_seam.h"

namespace sl {
namespace {

using Create9ExFunction = HRESULT(WINAPI*)(UINT, IDirect3D9Ex**);

// Views an opaque D3DObject as IUnknown so that Release and QueryInterface work on any Direct3D 9
// object the presenter hands over, whatever its concrete interface.
IUnknown* Com(D3DObject object) { return static_cast<IUnknown*>(object); }

// Turns the seam's plain integers and opaque pointers into Windows types, calls the real function,
// and hands back the raw HRESULT or result, so the presenter alone decides what a failure means.
class Win32D3D9Seam final : public D3D9Seam {
 public:
  // Borrows the window's device context only for the link and releases it before returning. A
  // window with no device context gives false without trying to link.
  bool LinkWglExtensions(void* window) override {
    HWND hwnd = static_cast<HWND>(window);
    HDC dc = GetDC(hwnd);
    if (!dc) return false;
    int linked = LoadWGLExtensions(dc);
    ReleaseDC(hwnd, dc);
    return linked != 0;
  }
  bool DxInteropOffered() override { return ExtensionFlag("WGL_NV_DX_interop") != 0; }
  // Every field is compared with greater-or-equal, so version 6.0 or any later version passes. A
  // service-pack minimum of 0 means any service pack passes.
  bool IsWddmSystem() override {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwMajorVersion = 6;
    info.dwMinorVersion = 0;
    info.wServicePackMajor = 0;
    DWORDLONG mask = 0;
    // Each field named in the type mask of VerifyVersionInfoW needs its own condition here; a
    // field without one makes the check fail.
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                              mask) != FALSE;
  }
  uint32_t LastError() override { return GetLastError(); }

  void* LoadD3D9Library() override { return LoadLibraryA("d3d9.dll"); }
  void FreeD3D9Library(void* library) override { FreeLibrary(static_cast<HMODULE>(library)); }
  void* FindCreate9Ex(void* library) override {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), "Direct3DCreate9Ex"));
  }
  // The untyped pointer from FindCreate9Ex is cast back to the Direct3DCreate9Ex signature.
  // *d3d9Ex gets whatever the call stored, which is null if it stored nothing, so callers look at
  // the result first.
  int32_t Create9Ex(void* create9Ex, uint32_t sdkVersion, D3DObject* d3d9Ex) override {
    IDirect3D9Ex* object = nullptr;
    HRESULT result = reinterpret_cast<Create9ExFunction>(create9Ex)(sdkVersion, &object);
    *d3d9Ex = object;
    return result;
  }
  D3DObject QueryDirect3D9(D3DObject d3d9Ex) override {
    IDirect3D9* d3d9 = nullptr;
    // A successful query adds a reference that the caller must Release. A failed query returns
    // null instead of its HRESULT.
    if (FAILED(Com(d3d9Ex)->QueryInterface(__uuidof(IDirect3D9), reinterpret_cast<void**>(&d3d9))))
      return nullptr;
    return d3d9;
  }
  int32_t GetAdapterDisplayFormat(D3DObject d3d9, uint32_t* format) override {
    D3DDISPLAYMODE mode = {};
    HRESULT result = static_cast<IDirect3D9*>(d3d9)->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    // *format is written only on success, so on failure the caller's value is left as it was.
    if (SUCCEEDED(result)) *format = mode.Format;
    return result;
  }
  int32_t CheckDepthStencilSupport(D3DObject d3d9) override {
    return static_cast<IDirect3D9*>(d3d9)->CheckDeviceFormat(
        D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
        D3DFMT_D24S8);
  }
  int32_t GetVertexProcessingCaps(D3DObject d3d9, uint32_t* caps) override {
    D3DCAPS9 deviceCaps = {};
    HRESULT result =
        static_cast<IDirect3D9*>(d3d9)->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &deviceCaps);
    // As with the display format, *caps is changed only when GetDeviceCaps succeeds.
    if (SUCCEEDED(result)) *caps = deviceCaps.VertexProcessingCaps;
    return result;
  }
  int32_t CreateDevice(D3DObject d3d9Ex, void* focusWindow, uint32_t behaviourFlags,
                       const D3DPresentParams& params, D3DObject* device) override {
    // Zero-initialised, so every D3DPRESENT_PARAMETERS field not copied below stays zero.
    // Multisampling is always off.
    D3DPRESENT_PARAMETERS present = {};
    present.BackBufferWidth = params.backBufferWidth;
    present.BackBufferHeight = params.backBufferHeight;
    present.BackBufferFormat = static_cast<D3DFORMAT>(params.backBufferFormat);
    present.BackBufferCount = params.backBufferCount;
    present.MultiSampleType = D3DMULTISAMPLE_NONE;
    present.SwapEffect = static_cast<D3DSWAPEFFECT>(params.swapEffect);
    present.hDeviceWindow = static_cast<HWND>(params.deviceWindow);
    present.Windowed = params.windowed ? TRUE : FALSE;
    present.EnableAutoDepthStencil = params.enableAutoDepthStencil ? TRUE : FALSE;
    present.AutoDepthStencilFormat = static_cast<D3DFORMAT>(params.autoDepthStencilFormat);
    present.Flags = params.flags;
    present.FullScreen_RefreshRateInHz = params.refreshRate;
    present.PresentationInterval = params.presentationInterval;
    // A full-screen 9Ex device needs its display mode; a windowed one must get none.
    D3DDISPLAYMODEEX mode = {};
    mode.Size = sizeof mode;
    mode.Width = params.backBufferWidth;
    mode.Height = params.backBufferHeight;
    mode.RefreshRate = params.refreshRate;
    mode.Format = present.BackBufferFormat;
    mode.ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
    IDirect3DDevice9Ex* created = nullptr;
    // Windowed devices get a null display mode; full-screen devices get the mode built above, with
    // the back buffer's size, format and refresh rate.
    HRESULT result = static_cast<IDirect3D9Ex*>(d3d9Ex)->CreateDeviceEx(
        D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, static_cast<HWND>(focusWindow), behaviourFlags,
        &present, params.windowed ? nullptr : &mode, &created);
    *device = created;
    return result;
  }
  int32_t GetBackBuffer(D3DObject device, D3DObject* surface) override {
    IDirect3DSurface9* back = nullptr;
    HRESULT result =
        static_cast<IDirect3DDevice9*>(device)->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    *surface = back;
    return result;
  }
  int32_t CreateTexture(D3DObject device, uint32_t width, uint32_t height, uint32_t levels,
                        uint32_t usage, uint32_t format, D3DObject* texture) override {
    IDirect3DTexture9* created = nullptr;
    // Textures always go in the default pool and are created without a share handle, since the
    // last argument is null.
    HRESULT result = static_cast<IDirect3DDevice9*>(device)->CreateTexture(
        width, height, levels, usage, static_cast<D3DFORMAT>(format), D3DPOOL_DEFAULT, &created,
        nullptr);
    *texture = created;
    return result;
  }
  int32_t GetSurfaceLevel(D3DObject texture, uint32_t level, D3DObject* surface) override {
    IDirect3DSurface9* created = nullptr;
    HRESULT result = static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(level, &created);
    *surface = created;
    return result;
  }
  int32_t CreateDepthStencilSurface(D3DObject device, uint32_t width, uint32_t height,
                                    D3DObject* surface) override {
    IDirect3DSurface9* created = nullptr;
    // D24S8, no multisampling, quality 0 and discard FALSE, matching the seam's contract.
    HRESULT result = static_cast<IDirect3DDevice9*>(device)->CreateDepthStencilSurface(
        width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &created, nullptr);
    *surface = created;
    return result;
  }
  int32_t StretchRect(D3DObject device, D3DObject source, D3DObject destination) override {
    // Null rectangles mean the whole source and the whole destination, so any size difference is
    // stretched using D3DTEXF_NONE.
    return static_cast<IDirect3DDevice9*>(device)->StretchRect(
        static_cast<IDirect3DSurface9*>(source), nullptr, static_cast<IDirect3DSurface9*>(destination),
        nullptr, D3DTEXF_NONE);
  }
  int32_t PresentDevice(D3DObject device) override {
    return static_cast<IDirect3DDevice9*>(device)->Present(nullptr, nullptr, nullptr, nullptr);
  }
  // Drops one reference through IUnknown, whatever interface the object was created as.
  void Release(D3DObject object) override { Com(object)->Release(); }

  // Each interop wrapper fetches its entry point from the loader on every call. A missing entry
  // point gives the same null, false or 0 as a failed call, so callers handle both cases in one
  // branch.
  InteropHandle DXOpenDevice(D3DObject device) override {
    auto open = gl::wglDXOpenDeviceNV();
    return open ? open(device) : nullptr;
  }
  bool DXCloseDevice(InteropHandle device) override {
    auto close = gl::wglDXCloseDeviceNV();
    return close && close(device);
  }
  InteropHandle DXRegisterObject(InteropHandle device, D3DObject object, uint32_t name,
                                 uint32_t type, uint32_t access) override {
    auto reg = gl::wglDXRegisterObjectNV();
    return reg ? reg(device, object, name, type, access) : nullptr;
  }
  bool DXUnregisterObject(InteropHandle device, InteropHandle object) override {
    auto unreg = gl::wglDXUnregisterObjectNV();
    return unreg && unreg(device, object);
  }
  int DXLockObjects(InteropHandle device, int count, InteropHandle* objects) override {
    auto lock = gl::wglDXLockObjectsNV();
    // 0 from here reads to the presenter as a failed lock, whether the function is missing or
    // refused.
    return lock ? lock(device, count, objects) : 0;
  }
  int DXUnlockObjects(InteropHandle device, int count, InteropHandle* objects) override {
    auto unlock = gl::wglDXUnlockObjectsNV();
    return unlock ? unlock(device, count, objects) : 0;
  }

  // The texture calls invoke their entry points directly. The framebuffer calls below first check
  // for a null entry point and otherwise do nothing.
  uint32_t GetGLError() override { return gl::glGetError()(); }
  uint32_t GenTexture() override {
    unsigned name = 0;
    gl::glGenTextures()(1, &name);
    return name;
  }
  void DeleteTexture(uint32_t name) override {
    unsigned names[1] = {name};
    gl::glDeleteTextures()(1, names);
  }
  uint32_t GenFramebuffer() override {
    unsigned name = 0;
    // If glGenFramebuffers is unavailable, the name stays 0, which OpenGL never hands out as a
    // generated framebuffer name.
    if (auto gen = gl::glGenFramebuffers()) gen(1, &name);
    return name;
  }
  void DeleteFramebuffer(uint32_t name) override {
    unsigned names[1] = {name};
    if (auto del = gl::glDeleteFramebuffers()) del(1, names);
  }
  void BindFramebuffer(uint32_t target, uint32_t name) override {
    // The system function: the game-side framebuffer tracking must not see these binds.
    if (auto bind = gl::glBindFramebuffer())
      bind(target, name);
  }
  void FramebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t textureTarget,
                            uint32_t texture, int level) override {
    if (auto attach = gl::glFramebufferTexture2D())
      attach(target, attachment, textureTarget, texture, level);
  }
  uint32_t CheckFramebufferStatus(uint32_t target) override {
    auto check = gl::glCheckFramebufferStatus();
    // 0 matches no framebuffer status, so a missing entry point never reads as complete.
    return check ? check(target) : 0;
  }
  void BlitFramebuffer(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1,
                       int dstY1, uint32_t mask, uint32_t filter) override {
    if (auto blit = gl::glBlitFramebuffer())
      blit(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
  }
};

}  // namespace

// A function-local static: it is built once on first use (C++11 makes that initialisation
// thread-safe), the same object is returned to every caller, and it lives until the process exits.
D3D9Seam* PlatformD3D9Seam() {
  static Win32D3D9Seam seam;
  return &seam;
}

}  // namespace sl
