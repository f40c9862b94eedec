#pragma once
// Every platform call the Direct3D 9Ex presenter makes: Direct3D 9Ex, WGL_NV_DX_interop, the
// operating system and the few OpenGL calls of its own objects. Production fills it with the
// real functions (d3d9_seam_win32.cpp); tests record the calls. Direct3D objects travel as
// opaque pointers so the presenter's logic needs no Windows header.

#include <cstdint>

namespace sl {

using D3DObject = void*;    // any Direct3D 9 COM object (IUnknown-derived)
using InteropHandle = void*;

// Direct3D 9 values the presenter chooses or tests (as d3d9.h defines them).
namespace d3d {
inline constexpr uint32_t kSdkVersion = 32;
inline constexpr uint32_t kFormatA8R8G8B8 = 21;
inline constexpr uint32_t kFormatX8R8G8B8 = 22;
inline constexpr uint32_t kFormatD24S8 = 75;
inline constexpr uint32_t kCreateMultithreaded = 0x4;
inline constexpr uint32_t kCreatePureDevice = 0x10;
inline constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;
inline constexpr uint32_t kSwapEffectDiscard = 1;
inline constexpr uint32_t kPresentFlagDiscardDepthStencil = 0x2;
inline constexpr uint32_t kIntervalDefault = 0;
inline constexpr uint32_t kIntervalOne = 1;
inline constexpr uint32_t kIntervalImmediate = 0x80000000u;
inline constexpr int32_t kOutOfVideoMemory = static_cast<int32_t>(0x8876017C);
inline constexpr int32_t kDeviceLost = static_cast<int32_t>(0x88760868);
inline constexpr int32_t kNotAvailable = static_cast<int32_t>(0x8876086A);
inline constexpr int32_t kInvalidCall = static_cast<int32_t>(0x8876086C);
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
}  // namespace d3d

// The subset of D3DPRESENT_PARAMETERS the presenter sets; the rest is zero.
struct D3DPresentParams {
  uint32_t backBufferWidth = 0;
  uint32_t backBufferHeight = 0;
  uint32_t backBufferFormat = 0;
  uint32_t backBufferCount = 0;
  uint32_t swapEffect = 0;
  void* deviceWindow = nullptr;
  bool windowed = false;
  bool enableAutoDepthStencil = false;
  uint32_t autoDepthStencilFormat = 0;
  uint32_t flags = 0;
  uint32_t refreshRate = 0;
  uint32_t presentationInterval = 0;
};

class D3D9Seam {
 public:
  virtual ~D3D9Seam() = default;

  // --- Operating system and WGL ---
  // LoadWGLExtensions on the window's device context; false when it could not link.
  virtual bool LinkWglExtensions(void* window) = 0;
  // Whether the driver lists WGL_NV_DX_interop.
  virtual bool DxInteropOffered() = 0;
  // VerifyVersionInfoW: major >= 6, minor >= 0, service-pack major >= 0.
  virtual bool IsWddmSystem() = 0;
  // GetLastError.
  virtual uint32_t LastError() = 0;

  // --- Direct3D 9Ex ---
  virtual void* LoadD3D9Library() = 0;  // "d3d9.dll"
  virtual void FreeD3D9Library(void* library) = 0;
  // "Direct3DCreate9Ex" of the library, or null.
  virtual void* FindCreate9Ex(void* library) = 0;
  virtual int32_t Create9Ex(void* create9Ex, uint32_t sdkVersion, D3DObject* d3d9Ex) = 0;
  // IDirect3D9 of the 9Ex object, or null.
  virtual D3DObject QueryDirect3D9(D3DObject d3d9Ex) = 0;
  virtual int32_t GetAdapterDisplayFormat(D3DObject d3d9, uint32_t* format) = 0;
  // CheckDeviceFormat: default adapter, hardware device, adapter format X8R8G8B8, depth/stencil
  // usage, surface, D24S8.
  virtual int32_t CheckDepthStencilSupport(D3DObject d3d9) = 0;
  // GetDeviceCaps of the hardware device: its VertexProcessingCaps word.
  virtual int32_t GetVertexProcessingCaps(D3DObject d3d9, uint32_t* caps) = 0;
  // CreateDeviceEx on the default adapter, hardware device type.
  virtual int32_t CreateDevice(D3DObject d3d9Ex, void* focusWindow, uint32_t behaviourFlags,
                               const D3DPresentParams& params, D3DObject* device) = 0;
  virtual int32_t GetBackBuffer(D3DObject device, D3DObject* surface) = 0;
  virtual int32_t CreateTexture(D3DObject device, uint32_t width, uint32_t height, uint32_t levels,
                                uint32_t usage, uint32_t format, D3DObject* texture) = 0;
  virtual int32_t GetSurfaceLevel(D3DObject texture, uint32_t level, D3DObject* surface) = 0;
  // D24S8, no multisampling, quality 0, not discardable.
  virtual int32_t CreateDepthStencilSurface(D3DObject device, uint32_t width, uint32_t height,
                                            D3DObject* surface) = 0;
  // Whole source onto whole destination, no filter.
  virtual int32_t StretchRect(D3DObject device, D3DObject source, D3DObject destination) = 0;
  virtual int32_t PresentDevice(D3DObject device) = 0;
  virtual void Release(D3DObject object) = 0;

  // --- WGL_NV_DX_interop ---
  virtual InteropHandle DXOpenDevice(D3DObject device) = 0;
  virtual bool DXCloseDevice(InteropHandle device) = 0;
  virtual InteropHandle DXRegisterObject(InteropHandle device, D3DObject object, uint32_t name,
                                         uint32_t type, uint32_t access) = 0;
  virtual bool DXUnregisterObject(InteropHandle device, InteropHandle object) = 0;
  virtual int DXLockObjects(InteropHandle device, int count, InteropHandle* objects) = 0;
  virtual int DXUnlockObjects(InteropHandle device, int count, InteropHandle* objects) = 0;

  // --- OpenGL (system functions, never the library's replacements) ---
  virtual uint32_t GetGLError() = 0;
  virtual uint32_t GenTexture() = 0;
  virtual void DeleteTexture(uint32_t name) = 0;
  virtual uint32_t GenFramebuffer() = 0;
  virtual void DeleteFramebuffer(uint32_t name) = 0;
  virtual void BindFramebuffer(uint32_t target, uint32_t name) = 0;
  // Fetched by name "glFramebufferTexture2D" from the system library on first use.
  virtual void FramebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t textureTarget,
                                    uint32_t texture, int level) = 0;
  virtual uint32_t CheckFramebufferStatus(uint32_t target) = 0;
  virtual void BlitFramebuffer(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0,
                               int dstX1, int dstY1, uint32_t mask, uint32_t filter) = 0;
};

// The real calls (Windows only; null elsewhere).
D3D9Seam* PlatformD3D9Seam();

}  // namespace sl
