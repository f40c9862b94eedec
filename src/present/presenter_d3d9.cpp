/*
 * Builds and runs the Direct3D 9Ex bridge: a Direct3D 9Ex device whose three colour textures
 * (left, post-process, right) and depth surface are shared with OpenGL through the WGL DX interop,
 * so the game's OpenGL frames can be blitted into Direct3D memory and shown with NVIDIA stereo or
 * handed to the composite presenter. Create runs Build, then BuildDevice, BuildSharedObjects and
 * BuildFramebuffers in that order, each step needing the objects of the one before; all handles
 * live in record_. Each frame the frame driver locks an eye, captures into its framebuffer,
 * unlocks it, and Present copies the pair out. Ready state, window size and the stereo handle are
 * shared with other code through StereoState, and Teardown empties record_ and clears both flags
 * so Create can run again.
 */
#include "present/presenter_d3d9.h"

#include <mutex>

#include "gl/gl_constants.h"
#include "gl/gl_errors.h"
#include "gl/state_block.h"
#include "hooks/input.h"
#include "present/composite_logic.h"
#include "present/composite_presenter.h"
#include "settings/log.h"
#include "settings/render_modes.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Read from the settings on every call, so Present and Teardown follow the render mode in force at
// that moment.
int RenderMode() { return CurrentSettings().RenderMode; }

// A complete framebuffer logs nothing; otherwise the status is logged as text when
// FramebufferStatusText knows it, or as a number when it does not.
void LogFramebufferStatus(uint32_t status, const char* eye) {
  if (status == GL_FRAMEBUFFER_COMPLETE) return;
  if (const char* text = FramebufferStatusText(status))
    WriteLog("Failed to create OpenGL frame buffer object (%s): %s", eye, text);
  else
    WriteLog("Failed to create OpenGL frame buffer object (%s): unknown error %u", eye, status);
}

// Maps the code from LastError after a failed colour registration to a log text; any code outside
// the listed cases is printed as a number.
void LogColorRegisterFailure(uint32_t code, const char* eye) {
  switch (code) {
    case 6:
      WriteLog("Failed to bind render target surface to OpenGL texture (%s): invalid handle", eye);
      return;
    case 13:
      WriteLog("Failed to bind render target surface to OpenGL texture (%s): invalid data", eye);
      return;
    case 110: WriteLog("Failed to bind render target surface to OpenGL texture (%s)", eye); return;
    default:
      WriteLog("Failed to bind render target surface to OpenGL texture (%s): unknown error %u", eye,
               code);
  }
}

// The same mapping for the depth/stencil registration, which has no eye to name.
void LogDepthRegisterFailure(uint32_t code) {
  switch (code) {
    case 6: WriteLog("Failed to bind depth/stencil surface to OpenGL render buffer: invalid handle"); return;
    case 13: WriteLog("Failed to bind depth/stencil surface to OpenGL render buffer: invalid data"); return;
    case 110: WriteLog("Failed to bind depth/stencil surface to OpenGL render buffer"); return;
    default:
      WriteLog("Failed to bind depth / stencil surface to OpenGL render buffer : unknown error %u", code);
  }
}

}  // namespace

// A null composite is replaced by a default CompositeBridge, so composite_ is never null and
// Present, Teardown and ReleaseComposite call it without checking.
Direct3DPresenter::Direct3DPresenter(D3D9Seam* seam, std::unique_ptr<CompositeBridge> composite)
    : seam_(seam), composite_(composite ? std::move(composite) : std::make_unique<CompositeBridge>()) {}

Direct3DPresenter::~Direct3DPresenter() = default;

bool Direct3DPresenter::Ready() const { return GetStereoState().presenterReady; }

// Unlocking and the 3D Vision copy also run while a rebuild is pending, whereas locking and
// capturing need presenterReady alone.
bool Direct3DPresenter::ReadyOrRebuilding() const {
  const StereoState& state = GetStereoState();
  return state.presenterReady || state.reinitInProgress;
}

bool Direct3DPresenter::Create(void* window) {
  StereoState& state = GetStereoState();
  // Refuses while already built or while a rebuild waits; Teardown clears both flags at its end,
  // which is what lets Create run again on the same object.
  if (state.reinitInProgress || state.presenterReady) return false;
  // Held throughout, so the monitor threads never read half-initialised stereo values.
  std::lock_guard<std::recursive_mutex> lock(StereoStateLock());
  if (!HasGLStateBlock()) GetGLStateBlock();
  WriteLog("Creating OpenGL/Direct3D bridge...\n");
  // Starting from an empty record lets ReleaseAfterFailure free only what this attempt made,
  // because it skips every null handle and zero name.
  record_ = Record{};
  if (Build(window)) return true;
  // A failed step that later steps depend on: nothing half-built stays behind, and the
  // frame driver retries on this object at the next swap.
  ReleaseAfterFailure();
  return false;
}

bool Direct3DPresenter::Build(void* window) {
  if (!window) {
    WriteLog("Cannot retrieve window information... Abort");
    return false;
  }
  uint32_t width = 0, height = 0;
  // TakeWindowSize also stores the size in StereoState; the copy kept here sizes the back buffer,
  // the textures and the Surround query.
  if (!TakeWindowSize(window, width, height)) return false;
  record_.width = width;
  record_.height = height;

  if (!seam_->LinkWglExtensions(window)) {
    WriteLog("Failed to link to WGL API");
    return false;
  }
  if (!seam_->DxInteropOffered()) {
    WriteLog("WGL NV_DX_interop extension not supported on this platform");
    return false;
  }
  WriteLog("WGL NV_DX_interop extension supported on this platform");

  // Without WDDM the build stops before any device exists and turns Stereo3D off, yet returns
  // true, so Create keeps the object as it is and runs no release; AnnounceReady is never reached,
  // so presenterReady stays false and the Ready-guarded calls do nothing.
  if (!seam_->IsWddmSystem()) {
    WriteLog("This operating system does not use WDDM (it's prior to Windows Vista). Abort");
    WriteLog("---");
    WriteLog("3D Vision is disabled in NVPanel. Please enable it");
    WriteLog("---");
    if (WrapperSettings* settings = GlobalSettings()) settings->Stereo3D = false;
    return true;
  }
  WriteLog("This operating system uses WDDM (it's Windows Vista or later)");

  NvAPI_Initialize();
  // Direct mode is set before the device is created; CopyPairToBackBuffer then picks each eye
  // itself with NvAPI_Stereo_SetActiveEye.
  NvAPI_Stereo_SetDriverMode(NVAPI_STEREO_DRIVER_MODE_DIRECT);

  // A device failure stops here; BuildFramebuffers has no failing case, so it runs after the last
  // step that can fail and no framebuffer name exists on any failing path.
  if (!BuildDevice(window)) return false;
  if (!BuildSharedObjects(window)) return false;
  BuildFramebuffers();

  // Overlay input starts and the presenter is marked ready only once every object exists.
  StartOverlayInput(window);
  AnnounceReady();
  return true;
}

bool Direct3DPresenter::BuildDevice(void* window) {
  StereoState& state = GetStereoState();
  const WrapperSettings& settings = CurrentSettings();

  record_.library = seam_->LoadD3D9Library();
  if (!record_.library) {
    WriteLog("Failed to link to d3d9.dll");
    return false;
  }
  void* create9Ex = seam_->FindCreate9Ex(record_.library);
  if (!create9Ex) {
    WriteLog("Failed to link to Direct3D 9Ex (WDDM)");
    return false;
  }
  // Direct3D results are HRESULTs, so any negative value is a failure; a null out-pointer is
  // treated the same way.
  if (seam_->Create9Ex(create9Ex, d3d::kSdkVersion, &record_.d3d9Ex) < 0 || !record_.d3d9Ex) {
    WriteLog("Failed to activate Direct3D 9Ex (WDDM)");
    return false;
  }
  record_.d3d9 = seam_->QueryDirect3D9(record_.d3d9Ex);
  if (!record_.d3d9) {
    WriteLog("Failed to cast Direct3D 9Ex to Direct3D 9");
    return false;
  }
  WriteLog("Activated Direct3D 9x");

  // When the display format cannot be read, colorFormat keeps the value Record starts with.
  uint32_t format = 0;
  if (seam_->GetAdapterDisplayFormat(record_.d3d9, &format) < 0) {
    WriteLog("Failed to retrieve adapter display mode");
  } else {
    // The eye textures need alpha for the interop.
    record_.colorFormat = format == d3d::kFormatX8R8G8B8 ? d3d::kFormatA8R8G8B8 : format;
    WriteLog("Retrieved adapter display mode, format: %u", record_.colorFormat);
  }

  // These two checks only log; neither result stops the build.
  if (seam_->CheckDepthStencilSupport(record_.d3d9) < 0)
    WriteLog("Our required formats are not supported");
  else
    WriteLog("Our required formats are supported");

  uint32_t vertexCaps = 0;
  if (seam_->GetVertexProcessingCaps(record_.d3d9, &vertexCaps) < 0) {
    WriteLog("Failed to retrieve device capabilities");
  } else {
    WriteLog("Retrieved device capabilities");
    if (vertexCaps == 0)
      WriteLog("Hardware vertex processing is not supported");
    else
      WriteLog("Hardware vertex processing is supported");
  }

  // NVAPI failing is not fatal: Surround, SLI and the GPU name simply keep their previous
  // StereoState values.
  if (NvAPI_Initialize() != NVAPI_OK) {
    WriteLog("Failed to initialize NVAPI");
  } else {
    WriteLog("NVAPI initialized");
    NvU32 display = 0;
    if (NvAPI_DISP_GetGDIPrimaryDisplayId(&display) == NVAPI_OK) {
      NV_RECT viewports[NV_MOSAIC_MAX_DISPLAYS] = {};
      NvU8 bezelCorrected = 0;
      // The query uses the window size taken above; any status other than OK or MOSAIC_NOT_ACTIVE
      // leaves surroundEnabled unchanged.
      NvAPI_Status status = NvAPI_Mosaic_GetDisplayViewportsByResolution(
          display, record_.width, record_.height, viewports, &bezelCorrected);
      if (status == NVAPI_OK) {
        state.surroundEnabled = true;
        WriteLog("NVIDIA Surround is enabled.");
      } else if (status == NVAPI_MOSAIC_NOT_ACTIVE) {
        state.surroundEnabled = false;
        WriteLog("NVIDIA Single Screen is enabled.");
      }
    }
    NvLogicalGpuHandle logical[NVAPI_MAX_LOGICAL_GPUS] = {};
    NvPhysicalGpuHandle physical[NVAPI_MAX_PHYSICAL_GPUS] = {};
    NvU32 logicalCount = 0, physicalCount = 0;
    NvAPI_EnumLogicalGPUs(logical, &logicalCount);
    NvAPI_EnumPhysicalGPUs(physical, &physicalCount);
    NvU32 again = 0;
    // The name of the first physical GPU is copied into gpuName only when a GPU is found and its
    // name read; the last byte is forced to zero first so the copy ends terminated.
    if (NvAPI_EnumPhysicalGPUs(physical, &again) == NVAPI_OK && again > 0) {
      char name[NVAPI_SHORT_STRING_MAX] = {};
      if (NvAPI_GPU_GetFullName(physical[0], name) == NVAPI_OK) {
        name[NVAPI_SHORT_STRING_MAX - 1] = '\0';
        for (size_t i = 0; i < sizeof name; ++i) state.gpuName[i] = name[i];
      }
    }
    // SLI is inferred when at least two physical GPUs are grouped into fewer logical ones: 2
    // physical and 1 logical count as SLI, while 2 and 2 do not.
    if (physicalCount >= 2 && logicalCount < physicalCount) {
      state.sliEnabled = true;
      WriteLog(state.surroundEnabled ? "SLI Surround found and enabled." : "SLI enabled");
    } else {
      state.sliEnabled = false;
      WriteLog("NVIDIA SLI is Disabled.");
    }
  }

  D3DPresentParams params;
  params.backBufferWidth = record_.width;
  params.backBufferHeight = record_.height;
  params.backBufferFormat = record_.colorFormat;
  params.backBufferCount = 1;
  params.swapEffect = d3d::kSwapEffectDiscard;
  params.deviceWindow = window;
  // Windowed unless TakeWindowSize set fullScreen; a full-screen device asks for 120 Hz, a
  // windowed one leaves the rate at 0.
  params.windowed = !state.fullScreen;
  params.enableAutoDepthStencil = true;
  params.autoDepthStencilFormat = d3d::kFormatD24S8;
  params.flags = d3d::kPresentFlagDiscardDepthStencil;
  // Surround on one GPU keeps the driver's own interval; every other case follows the VSYNC
  // setting.
  params.refreshRate = state.fullScreen ? 120 : 0;
  // Surround on one GPU keeps the driver's own interval.
  if (!state.sliEnabled && state.surroundEnabled)
    params.presentationInterval = d3d::kIntervalDefault;
  else
    params.presentationInterval = settings.VSYNC ? d3d::kIntervalOne : d3d::kIntervalImmediate;
  WriteLog(state.fullScreen ? "Context is in Fullscreen Mode" : "Context is in Windowed Mode");
  WriteLog("Windows information for D3D device set.");

  const uint32_t behaviour = d3d::kCreateMultithreaded | d3d::kCreatePureDevice |
                             d3d::kCreateHardwareVertexProcessing;
  // Known failure results get their own text and any other is printed as a number; a failure here
  // makes Create release everything made so far.
  int32_t result = seam_->CreateDevice(record_.d3d9Ex, window, behaviour, params, &record_.device);
  if (result < 0 || !record_.device) {
    switch (result) {
      case d3d::kOutOfVideoMemory: WriteLog("Failed to create device: out of video memory"); break;
      case d3d::kDeviceLost: WriteLog("Failed to create device: device lost"); break;
      case d3d::kNotAvailable: WriteLog("Failed to create device: not available"); break;
      case d3d::kInvalidCall: WriteLog("Failed to create device: invalid call"); break;
      default: WriteLog("Failed to create device: unknown error %u", static_cast<uint32_t>(result));
    }
    return false;
  }
  WriteLog("Created D3D device.\n");

  // Opening the interop device is what allows the Direct3D resources below to be registered as
  // OpenGL textures; its failure code comes from LastError.
  record_.interopDevice = seam_->DXOpenDevice(record_.device);
  if (!record_.interopDevice) {
    uint32_t code = seam_->LastError();
    if (code == 110)
      WriteLog("Failed to enable OpenGL interop on device");
    else if (code == 50)
      WriteLog("Failed to enable OpenGL interop on device: device not supported");
    else
      WriteLog("Failed to enable OpenGL interop on device: unknown error %u", code);
    return false;
  }
  WriteLog("Enabled OpenGL interop on device");

  NvU8 stereoEnabled = 0;
  NvAPI_Stereo_IsEnabled(&stereoEnabled);
  state.stereoEnabled = stereoEnabled != 0;
  // In the composite modes stereo counts as active but not enabled, so no stereo handle is created
  // and CopyPairToBackBuffer never alternates eyes.
  if (!Is3DVision(settings.RenderMode)) {
    // The composite modes never use NVIDIA stereo.
    state.stereoActive = true;
    state.stereoEnabled = false;
  }
  if (state.stereoEnabled) {
    StereoHandle handle = nullptr;
    // The handle is stored both here and in StereoState for the monitor threads; if it cannot be
    // made the build goes on without one, and ActivateStereo and DeactivateStereo then do nothing.
    if (NvAPI_Stereo_CreateHandleFromIUnknown(static_cast<IUnknown*>(record_.device), &handle) ==
            NVAPI_OK &&
        handle) {
      record_.stereoHandle = handle;
      state.stereoHandle = handle;
      WriteLog("Created NV stereo handle on device:");
    } else {
      WriteLog("Failed to create NV stereo handle");
    }
  }

  // Runs last in this step, after StereoState has received the stereo handle or been left without
  // one.
  TakeStereoValues();
  return true;
}

bool Direct3DPresenter::BuildSharedObjects(void* window) {
  const WrapperSettings& settings = CurrentSettings();
  const uint32_t w = record_.width, h = record_.height, format = record_.colorFormat;

  // The back buffer is the destination of the StretchRect copies in CopyPairToBackBuffer.
  if (seam_->GetBackBuffer(record_.device, &record_.backBuffer) < 0 || !record_.backBuffer) {
    WriteLog("Failed to retrieve device back buffer");
    return false;
  }
  WriteLog("Retrieved device back buffer");

  // All three colour textures are window-sized and use colorFormat; the post-process one is
  // created between the two eyes and is never used as a surface.
  if (seam_->CreateTexture(record_.device, w, h, 0, 0, format, &record_.leftColor) < 0 ||
      !record_.leftColor) {
    WriteLog("Failed to create color texture (left)");
    return false;
  }
  WriteLog("Created color texture(left)");
  if (seam_->CreateTexture(record_.device, w, h, 0, 0, format, &record_.postColor) < 0 ||
      !record_.postColor) {
    WriteLog("Failed to create color texture (PostProcess)");
    return false;
  }
  WriteLog("Created color texture(PostProcess)");
  if (seam_->CreateTexture(record_.device, w, h, 0, 0, format, &record_.rightColor) < 0 ||
      !record_.rightColor) {
    WriteLog("Failed to create color texture (right)");
    return false;
  }
  WriteLog("Created color texture (right)\n");

  // Level 0 of each eye texture is the surface StretchRect and the composite presenter read from.
  if (seam_->GetSurfaceLevel(record_.leftColor, 0, &record_.leftSurface) < 0 || !record_.leftSurface) {
    WriteLog("Failed to retrieve color buffer from color texture (left)");
    return false;
  }
  WriteLog("Retrieved color buffer from color texture (left)");
  if (seam_->GetSurfaceLevel(record_.rightColor, 0, &record_.rightSurface) < 0 ||
      !record_.rightSurface) {
    WriteLog("Failed to retrieve color buffer from color texture (right)");
    return false;
  }
  WriteLog("Retrieved color buffer from color texture (right)");

  if (!Is3DVision(settings.RenderMode)) {
    // Set before the composite is attempted, so ReleaseAfterFailure also tears down a composite
    // whose creation failed halfway.
    record_.compositeCreated = true;
    // The shared ring's Direct3D 9 textures live until the composite presenter releases them,
    // after this presenter's teardown has let its own reference on d3d9.dll go: they hold one
    // of their own, so their last release never runs in an unloaded module.
    if (!compositeLibrary_) compositeLibrary_ = seam_->LoadD3D9Library();
    bool created = composite_->Create(window);
    created = created && composite_->CreateSharedRing(record_.device, record_.colorFormat);
    // The composite is used only when both creation steps succeed and the render mode has
    // composite draw state.
    if (created && CompositeHasDrawState(settings.RenderMode)) {
      WriteLog("Crated DX9 Shared Resources & Handles");
      composite_->LoadDisplayModules();
    } else {
      // A composite picture that cannot be shown, or a mode it does not draw, would be black:
      // the left image instead.
      ReleaseComposite();
      // With compositeFallback set, Present and Teardown take the CopyPairToBackBuffer path
      // instead of the composite.
      record_.compositeFallback = true;
      if (created)
        WriteLog("RenderMode %d has no Direct3D 11 picture: showing the left image", settings.RenderMode);
      else
        WriteLog("The Direct3D 11 composite presenter could not be created: showing the left image");
    }
  }

  // A single depth/stencil surface serves as depth and stencil for all three framebuffers.
  if (seam_->CreateDepthStencilSurface(record_.device, w, h, &record_.depthSurface) < 0 ||
      !record_.depthSurface) {
    WriteLog("Failed to create depth/stencil surface)");
    return false;
  }
  WriteLog("Created depth/stencil surface");

  // Reading the GL error first empties any pending error, so the check after GenTexture sees only
  // errors raised by that call.
  seam_->GetGLError();
  record_.leftTexture = seam_->GenTexture();
  if (seam_->GetGLError() != 0)
    WriteLog("Failed to create OpenGL color texture (left)");
  else
    WriteLog("Created OpenGL color texture (left)");
  seam_->GetGLError();
  record_.postTexture = seam_->GenTexture();
  if (seam_->GetGLError() != 0)
    WriteLog("Failed to create OpenGL color texture (postProcess)");
  else
    WriteLog("Created OpenGL color texture (postProcess)");
  record_.rightTexture = seam_->GenTexture();
  if (seam_->GetGLError() != 0)
    WriteLog("Failed to create OpenGL color texture (right)");
  else
    WriteLog("Created OpenGL color texture (right)");
  record_.depthTexture = seam_->GenTexture();
  if (seam_->GetGLError() != 0)
    WriteLog("Failed to create OpenGL depth/stencil texture");
  else
    WriteLog("Created OpenGL depth/stencil texture");

  struct ColorRegistration {
    D3DObject object;
    uint32_t name;
    InteropHandle* handle;
    const char* eye;
  };
  const ColorRegistration colors[] = {
      {record_.leftColor, record_.leftTexture, &record_.leftInterop, "left"},
      {record_.postColor, record_.postTexture, &record_.postInterop, "postProcess"},
      {record_.rightColor, record_.rightTexture, &record_.rightInterop, "right"},
  };
  // Each Direct3D texture is registered against its OpenGL name for read and write; the first
  // failure aborts the build, and the registrations already made are undone by
  // ReleaseAfterFailure.
  for (const ColorRegistration& color : colors) {
    *color.handle = seam_->DXRegisterObject(record_.interopDevice, color.object, color.name,
                                            GL_TEXTURE_2D, WGL_ACCESS_READ_WRITE_NV);
    if (!*color.handle) {
      LogColorRegisterFailure(seam_->LastError(), color.eye);
      return false;
    }
    WriteLog("Bound render target surface to OpenGL texture (%s)", color.eye);
  }
  // The depth surface is registered as a GL_TEXTURE_2D under depthTexture, which the framebuffers
  // attach as both depth and stencil.
  record_.depthInterop = seam_->DXRegisterObject(record_.interopDevice, record_.depthSurface,
                                                 record_.depthTexture, GL_TEXTURE_2D,
                                                 WGL_ACCESS_READ_WRITE_NV);
  if (!record_.depthInterop) {
    LogDepthRegisterFailure(seam_->LastError());
    return false;
  }
  WriteLog("Bound depth/stencil surface to OpenGL render buffer");
  return true;
}

void Direct3DPresenter::BuildFramebuffers() {
  InteropHandle all[4] = {record_.leftInterop, record_.postInterop, record_.rightInterop,
                          record_.depthInterop};
  // The objects must be locked for OpenGL to attach them; all four are locked in one call and
  // unlocked one at a time below.
  seam_->DXLockObjects(record_.interopDevice, 4, all);
  struct Target {
    uint32_t* framebuffer;
    uint32_t texture;
    const char* eye;
    uint32_t status;
  };
  Target targets[] = {
      {&record_.leftFramebuffer, record_.leftTexture, "left", 0},
      {&record_.postFramebuffer, record_.postTexture, "postProcess", 0},
      {&record_.rightFramebuffer, record_.rightTexture, "right", 0},
  };
  for (Target& target : targets) {
    *target.framebuffer = seam_->GenFramebuffer();
    seam_->BindFramebuffer(GL_FRAMEBUFFER, *target.framebuffer);
    seam_->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    seam_->FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                                record_.depthTexture, 0);
    seam_->FramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                                record_.depthTexture, 0);
    // The status is read while the textures are still locked and attached; it is logged only after
    // the unlock, and an incomplete framebuffer is logged but does not fail the build.
    target.status = seam_->CheckFramebufferStatus(GL_FRAMEBUFFER);
  }
  for (InteropHandle& object : all) seam_->DXUnlockObjects(record_.interopDevice, 1, &object);
  for (const Target& target : targets) LogFramebufferStatus(target.status, target.eye);
  // Leaves the window's own framebuffer bound for the game.
  seam_->BindFramebuffer(GL_FRAMEBUFFER, 0);
  WriteLog("Created OpenGL frame buffer objects");
}

// Quiet: the texts of a teardown would read as if a working presenter had been removed.
void Direct3DPresenter::ReleaseAfterFailure() {
  // Release runs in dependency order: the composite first, then the stereo handle, then interop
  // registrations before their interop device, Direct3D objects before the library they came from,
  // and finally the OpenGL texture names.
  if (record_.compositeCreated) ReleaseComposite();
  if (record_.stereoHandle) {
    // The handle is taken out of StereoState under its lock before NVAPI destroys it, so a monitor
    // thread cannot use it afterwards.
    TakeStereoHandleFromThreads();
    NvAPI_Stereo_DestroyHandle(record_.stereoHandle);
  }
  if (record_.interopDevice) {
    for (InteropHandle object :
         {record_.leftInterop, record_.postInterop, record_.rightInterop, record_.depthInterop})
      if (object) seam_->DXUnregisterObject(record_.interopDevice, object);
    seam_->DXCloseDevice(record_.interopDevice);
  }
  for (D3DObject object : {record_.leftColor, record_.rightColor, record_.postColor,
                           record_.leftSurface, record_.rightSurface, record_.depthSurface,
                           record_.backBuffer, record_.device, record_.d3d9, record_.d3d9Ex})
    if (object) seam_->Release(object);
  if (record_.library) seam_->FreeD3D9Library(record_.library);
  for (uint32_t name : {record_.depthTexture, record_.leftTexture, record_.postTexture,
                        record_.rightTexture})
    if (name) seam_->DeleteTexture(name);
  // An empty record leaves Create free to retry at the next swap with nothing stale.
  record_ = Record{};
}

// Locking hands an eye's texture, the post-process texture and the depth texture to OpenGL, so
// CaptureLeft and the passes can draw into leftFramebuffer until UnlockLeft.
void Direct3DPresenter::LockLeft() {
  if (!Ready()) return;
  for (InteropHandle object : {record_.leftInterop, record_.postInterop, record_.depthInterop})
    seam_->DXLockObjects(record_.interopDevice, 1, &object);
}

void Direct3DPresenter::LockRight() {
  if (!Ready()) return;
  for (InteropHandle object : {record_.rightInterop, record_.postInterop, record_.depthInterop})
    seam_->DXLockObjects(record_.interopDevice, 1, &object);
}

void Direct3DPresenter::UnlockLeft() {
  if (!ReadyOrRebuilding()) return;
  // The window's framebuffer is bound before the textures go back to Direct3D, so no eye
  // framebuffer is left bound while Direct3D owns its memory.
  seam_->BindFramebuffer(GL_FRAMEBUFFER, 0);
  int left = seam_->DXUnlockObjects(record_.interopDevice, 1, &record_.leftInterop);
  seam_->DXUnlockObjects(record_.interopDevice, 1, &record_.depthInterop);
  seam_->DXUnlockObjects(record_.interopDevice, 1, &record_.postInterop);
  // The unlock result counts as success only when it is 1; just the eye texture's result is
  // logged.
  if (left != 1) WriteLog("Deactivate LEFT Buffer Interop: FALSE");
}

void Direct3DPresenter::UnlockRight() {
  if (!ReadyOrRebuilding()) return;
  seam_->BindFramebuffer(GL_FRAMEBUFFER, 0);
  int right = seam_->DXUnlockObjects(record_.interopDevice, 1, &record_.rightInterop);
  seam_->DXUnlockObjects(record_.interopDevice, 1, &record_.depthInterop);
  if (right != 1) WriteLog("Deactivate RIGHT Buffer Interop: FALSE");
}

void Direct3DPresenter::CaptureLeft() {
  if (!Ready()) return;
  GetGLStateBlock();
  const StereoState& state = GetStereoState();
  // The size comes from StereoState, which TakeWindowSize set to the same size as the eye
  // textures.
  const int w = static_cast<int>(state.renderWidth), h = static_cast<int>(state.renderHeight);
  seam_->BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  seam_->BindFramebuffer(GL_DRAW_FRAMEBUFFER, record_.leftFramebuffer);
  // Flipped, so the Direct3D surface sharing the memory reads the right way up.
  seam_->BlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

void Direct3DPresenter::CaptureRight() {
  if (!Ready()) return;
  const StereoState& state = GetStereoState();
  const int w = static_cast<int>(state.renderWidth), h = static_cast<int>(state.renderHeight);
  seam_->BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  seam_->BindFramebuffer(GL_DRAW_FRAMEBUFFER, record_.rightFramebuffer);
  seam_->BlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

void Direct3DPresenter::Present() {
  // The composite path runs without the Ready check and hands over both eye surfaces; 3D Vision
  // and the composite fallback copy to the back buffer instead.
  if (!Is3DVision(RenderMode()) && !record_.compositeFallback) {
    composite_->Present(record_.leftSurface, record_.rightSurface);
    return;
  }
  if (!ReadyOrRebuilding()) return;
  CopyPairToBackBuffer();
}

void Direct3DPresenter::CopyPairToBackBuffer() {
  // No device means the build never got that far, so nothing is copied or presented.
  if (!record_.device) return;
  bool active = false;
  {
    // stereoActive is read under the StereoState lock, which other threads hold while they change
    // it.
    std::lock_guard<std::recursive_mutex> lock(StereoStateLock());
    active = GetStereoState().stereoActive;
  }
  bool enabled = IsStereoEnabled();
  // With stereo both active and enabled, each eye is stretched to the back buffer after selecting
  // it with SetActiveEye; otherwise only the left image is shown, and either way one present
  // follows.
  if (active && enabled) {
    NvAPI_Stereo_SetActiveEye(record_.stereoHandle, NVAPI_STEREO_EYE_LEFT);
    seam_->StretchRect(record_.device, record_.leftSurface, record_.backBuffer);
    NvAPI_Stereo_SetActiveEye(record_.stereoHandle, NVAPI_STEREO_EYE_RIGHT);
    seam_->StretchRect(record_.device, record_.rightSurface, record_.backBuffer);
  } else {
    seam_->StretchRect(record_.device, record_.leftSurface, record_.backBuffer);
  }
  seam_->PresentDevice(record_.device);
}

void Direct3DPresenter::Teardown() {
  StereoState& state = GetStereoState();
  // Runs only when a rebuild is requested and the presenter is built; otherwise it does nothing.
  if (!state.reinitInProgress || !state.presenterReady) return;
  WriteLog("Disabling 3D Vision and cleaning up !");
  ClearInputTables();

  // A last pair is shown before the objects go away, using the same path Present would take.
  if (!Is3DVision(RenderMode()) && !record_.compositeFallback)
    composite_->Present(record_.leftSurface, record_.rightSurface);
  else
    CopyPairToBackBuffer();

  UnlockLeft();
  UnlockRight();
  seam_->BindFramebuffer(GL_FRAMEBUFFER, 0);
  InteropHandle all[4] = {record_.leftInterop, record_.postInterop, record_.rightInterop,
                          record_.depthInterop};
  seam_->DXUnlockObjects(record_.interopDevice, 4, all);

  // The next build starts again from eye 0.
  state.currentEye = 0;

  if (record_.stereoHandle) {
    TakeStereoHandleFromThreads();
    NvAPI_Stereo_DestroyHandle(record_.stereoHandle);
    record_.stereoHandle = nullptr;
    WriteLog("Deleting the Stereo Handle");
  }

  if (record_.interopDevice) {
    struct Registration {
      InteropHandle object;
      const char* text;
    };
    const Registration registrations[] = {
        {record_.leftInterop, "De-registered Left Color buffer"},
        {record_.postInterop, "De-registered PostProcess Color buffer"},
        {record_.rightInterop, "De-registered Right Color buffer"},
        {record_.depthInterop, "De-registered Depth buffer"},
    };
    // Only registrations that exist are undone, and each log line appears only when unregistering
    // reports success.
    for (const Registration& registration : registrations)
      if (registration.object &&
          seam_->DXUnregisterObject(record_.interopDevice, registration.object))
        WriteLog("%s", registration.text);
    seam_->DXCloseDevice(record_.interopDevice);
    WriteLog("Disabled DX-OGL Interop layer");
  }

  struct Release {
    D3DObject object;
    const char* text;
  };
  const Release releases[] = {
      {record_.leftColor, "Releasing Direct3D Left Color Texture"},
      {record_.rightColor, "Releasing Direct3D Right Color Texture"},
      {record_.postColor, nullptr},
      {record_.leftSurface, "Releasing Direct3D Left Color Buffer"},
      {record_.rightSurface, "Releasing Direct3D Right Color Buffer"},
      {record_.depthSurface, "Releasing Direct3D Depth Buffer"},
      {record_.backBuffer, "Releasing Direct3D Back Buffer"},
      {record_.device, "Releasing Direct3D Device"},
      // The Direct3D objects the device came from, so a rebuild does not leak them.
      {record_.d3d9, nullptr},
      {record_.d3d9Ex, nullptr},
  };
  // Objects are released surface before texture and device before the Direct3D objects that made
  // it; a null text releases the object quietly.
  for (const Release& release : releases) {
    if (!release.object) continue;
    seam_->Release(release.object);
    if (release.text) WriteLog("%s", release.text);
  }
  // The library goes after every object made from it.
  if (record_.library) {
    seam_->FreeD3D9Library(record_.library);
    WriteLog("DirectX Library unloaded");
  }

  struct Deletion {
    uint32_t name;
    bool framebuffer;
    const char* text;
  };
  const Deletion deletions[] = {
      {record_.leftFramebuffer, true, "Deleting OpenGL Left FBO"},
      {record_.postFramebuffer, true, "Deleting OpenGL PostProcess FBO"},
      {record_.rightFramebuffer, true, "Deleting OpenGL Right FBO"},
      {record_.depthTexture, false, "Deleting OpenGL Render Buffer"},
      {record_.leftTexture, false, "Deleting OpenGL Left Texture"},
      {record_.postTexture, false, "Deleting OpenGL PostProcess Texture"},
      {record_.rightTexture, false, "Deleting OpenGL Right Texture"},
  };
  // Framebuffers are deleted before the textures attached to them.
  for (const Deletion& deletion : deletions) {
    if (!deletion.name) continue;
    if (deletion.framebuffer)
      seam_->DeleteFramebuffer(deletion.name);
    else
      seam_->DeleteTexture(deletion.name);
    WriteLog("%s", deletion.text);
  }

  // By this point every OpenGL object this presenter made has been deleted, and the GL state block
  // goes with them.
  FreeGLStateBlock();

  NvAPI_Unload();
  WriteLog("Cleanup complete!");
  // Clearing both flags at the end is what allows the next Create to pass its first check.
  record_ = Record{};
  state.reinitInProgress = false;
  state.presenterReady = false;
}

// The composite is torn down first, so the release of its shared ring still runs while
// compositeLibrary_ holds d3d9.dll; setting the pointer to null keeps a second call from freeing
// it again.
void Direct3DPresenter::ReleaseComposite() {
  composite_->Teardown();
  if (compositeLibrary_) seam_->FreeD3D9Library(compositeLibrary_);
  compositeLibrary_ = nullptr;
}

// The General Monitor and NVAPI query threads call NVAPI with StereoState's handle under its
// lock while presenterReady stays set: it leaves StereoState under that lock before the driver
// destroys it.
void Direct3DPresenter::TakeStereoHandleFromThreads() {
  std::lock_guard<std::recursive_mutex> lock(StereoStateLock());
  StereoState& state = GetStereoState();
  // Cleared only when StereoState still holds this presenter's own handle, so a handle stored by
  // anything else is left alone.
  if (state.stereoHandle == record_.stereoHandle) state.stereoHandle = nullptr;
}

void Direct3DPresenter::ActivateStereo() {
  // Without a stereo handle, as in the composite modes or when handle creation failed, these two
  // calls do nothing.
  if (record_.stereoHandle) NvAPI_Stereo_Activate(record_.stereoHandle);
}

void Direct3DPresenter::DeactivateStereo() {
  if (record_.stereoHandle) NvAPI_Stereo_Deactivate(record_.stereoHandle);
}

std::unique_ptr<Presenter> MakeDirect3DPresenter() {
  // A null seam yields no presenter, and the caller gets nullptr instead of a half-made bridge.
  D3D9Seam* seam = PlatformD3D9Seam();
  if (!seam) return nullptr;
  return std::make_unique<Direct3DPresenter>(seam, MakeCompositePresenter());
}

#ifndef _WIN32
// On non-Windows builds there is never a seam, so MakeDirect3DPresenter always returns nullptr
// there.
D3D9Seam* PlatformD3D9Seam() { return nullptr; }
std::unique_ptr<CompositeBridge> MakeCompositePresenter() { return nullptr; }
#endif

}  // namespace sl
