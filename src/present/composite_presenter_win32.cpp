/*
 * Runs the Direct3D 11 side of the composite presenter on Windows. Create builds a DXGI factory, a
 * device on the first adapter, a flip-model swap chain on the game's window, a two-slice eye
 * texture array and, for modes that draw, fixed pipeline state. CreateSharedRing then makes
 * Direct3D 9 render targets that are opened as Direct3D 11 textures. Each Present copies the
 * game's two eye surfaces into the next ring entry and from there into the eye array; Compose then
 * either draws the layout onto the back buffer or hands the pair to the SpatialLabs or VR module
 * path, which presents by itself. Teardown releases every object and resets the presenter's state,
 * so Create can run again.
 */
#include "present/composite_presenter_win32.h"

#include <mutex>
#include <vector>

#include "present/composite_presenter.h"
#include "present/display_modules.h"
#include "settings/log.h"
#include "settings/render_modes.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"
// Bytecode compiled from composite_shaders.hlsl during the build.
#include "present/composite_copy_ps.h"
#include "present/composite_interleave_ps.h"
#include "present/composite_vs.h"

namespace sl {
namespace {

// Nulls the pointer after releasing it, so a second call on the same field does nothing.
template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Loaded from the system folder once and kept: the devices made from them live until teardown.
HMODULE SystemLibrary(const wchar_t* name) {
  // The extra 32 characters leave room for the backslash and the file name after the directory. A
  // result of 0 is a failure, and MAX_PATH or more means the directory did not fit.
  wchar_t path[MAX_PATH + 32] = {};
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  lstrcatW(path, L"\\");
  lstrcatW(path, name);
  return LoadLibraryW(path);
}

// Null when either the library or the export cannot be found.
template <typename Function>
Function SystemFunction(const wchar_t* library, const char* name) {
  HMODULE module = SystemLibrary(library);
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// No settings gives 0, which the limiter treats as no limit. The value is read under the settings
// lock.
float FrameLimitSetting() {
  const WrapperSettings* settings = GlobalSettings();
  if (!settings) return 0.0f;
  std::lock_guard<std::mutex> guard(SettingsLock());
  return settings->FrameLimit;
}

// VSYNC on presents at the next vertical blank (interval 1); VSYNC off, or no settings, presents
// at once.
UINT SyncInterval() {
  const WrapperSettings* settings = GlobalSettings();
  return settings && settings->VSYNC ? 1 : 0;
}

}  // namespace

// The mode comes from the current settings, not mode_. Only SpatialLabs and VR load a module, and
// only VR starts its thread.
void CompositePresenter::LoadDisplayModules() {
  const int mode = CurrentSettings().RenderMode;
  if (mode == ModeValue(RenderModeId::kSpatialLabs)) LoadSpatialLabsModule();
  if (mode == ModeValue(RenderModeId::kVr)) {
    LoadVrModule();
    StartVrThread();
  }
}

bool CompositePresenter::Create(void* window) {
  // A repeated Create releases the old objects first.
  if (device_ || factory_) Teardown();
  const StereoState& state = GetStereoState();
  window_ = static_cast<HWND>(window);
  width_ = state.renderWidth;
  height_ = state.renderHeight;
  mode_ = CurrentSettings().RenderMode;
  // A null window or a zero render size fails before any Direct3D object is made.
  if (!window_ || width_ == 0 || height_ == 0) {
    WriteLog("Direct3D 11 composite presenter: no window to present to");
    return false;
  }
  // Failure returns at once; objects already made stay until the next Create or Teardown releases
  // them.
  if (!CreateDevice() || !CreateSwapChain()) return false;

  // Slice 0 holds the left eye and slice 1 the right; LoadEyes, DrawEye and PresentVr all index it
  // this way. It has no shader-resource binding, so the pixel shaders read copies of it.
  D3D11_TEXTURE2D_DESC eyes = {};
  eyes.Width = width_;
  eyes.Height = height_;
  eyes.MipLevels = 1;
  eyes.ArraySize = 2;
  eyes.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  eyes.SampleDesc.Count = 1;
  eyes.Usage = D3D11_USAGE_DEFAULT;
  eyes.BindFlags = D3D11_BIND_RENDER_TARGET;
  HRESULT result = device_->CreateTexture2D(&eyes, nullptr, &eyeArray_);
  if (FAILED(result)) {
    WriteLog("Direct3D 11 eye images could not be created: 0x%08lx", static_cast<unsigned long>(result));
    return false;
  }
  WriteLog("DX11 Share Resource created");

  // Without draw state only the device, swap chain and eye array exist, and Compose returns false
  // at its first check.
  if (CompositeHasDrawState(mode_)) {
    CreateDrawState();
    WriteLog("Initialized Rendering Parameters");
  }
  return true;
}

bool CompositePresenter::CreateDevice() {
  auto createFactory =
      SystemFunction<HRESULT(WINAPI*)(REFIID, void**)>(L"dxgi.dll", "CreateDXGIFactory1");
  // The factory entry point is looked up at run time; a missing export counts as E_NOINTERFACE.
  HRESULT result = createFactory ? createFactory(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory_))
                                 : E_NOINTERFACE;
  if (FAILED(result) || !factory_) {
    WriteLog("Direct3D 11 composite presenter: no DXGI factory (0x%08lx)", static_cast<unsigned long>(result));
    return false;
  }
  WriteLog("DirectX11 Device Created");

  IDXGIAdapter1* adapter = nullptr;
  if (FAILED(factory_->EnumAdapters1(0, &adapter)) || !adapter) {
    WriteLog("Direct3D 11 composite presenter: no display adapter");
    return false;
  }
  auto createDevice = SystemFunction<PFN_D3D11_CREATE_DEVICE>(L"d3d11.dll", "D3D11CreateDevice");
  // Only feature level 11_0 is accepted, on the first adapter, with BGRA support requested.
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
  // An explicit adapter needs the unknown driver type.
  result = createDevice ? createDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                       levels, 1, D3D11_SDK_VERSION, &device_, &featureLevel_, &context_)
                        : E_NOINTERFACE;
  // The adapter reference is dropped on both paths, before the result is checked.
  Release(adapter);
  if (FAILED(result) || !device_ || !context_) {
    WriteLog("Direct3D 11 composite presenter: no device (0x%08lx)", static_cast<unsigned long>(result));
    return false;
  }
  WriteLog("DirectX11 & Swapchain Initialized");
  return true;
}

bool CompositePresenter::CreateSwapChain() {
  // CreateSwapChainForHwnd is only on IDXGIFactory2, so DXGI 1.2 is required.
  if (FAILED(factory_->QueryInterface(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory2_))) ||
      !factory2_) {
    WriteLog("Direct3D 11 composite presenter: DXGI 1.2 is not available, no swap chain");
    return false;
  }
  // The result is not looked at, so device1_ can remain null.
  device_->QueryInterface(__uuidof(ID3D11Device1), reinterpret_cast<void**>(&device1_));

  // The refresh rate of the last mode of the window's size or the screen's size.
  DXGI_RATIONAL refresh = {0, 0};
  IDXGIAdapter1* adapter = nullptr;
  IDXGIOutput* output = nullptr;
  if (SUCCEEDED(factory_->EnumAdapters1(0, &adapter)) && SUCCEEDED(adapter->EnumOutputs(0, &output))) {
    UINT count = 0;
    const DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;
    // The first call only counts the modes; the second fills the list.
    if (SUCCEEDED(output->GetDisplayModeList(format, DXGI_ENUM_MODES_SCALING, &count, nullptr)) && count > 0) {
      std::vector<DXGI_MODE_DESC> modes(count);
      if (SUCCEEDED(output->GetDisplayModeList(format, DXGI_ENUM_MODES_SCALING, &count, modes.data()))) {
        const UINT screenWidth = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
        const UINT screenHeight = static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN));
        // Every match overwrites the last one, so the final match wins. Example: modes of the
        // window size at 60 Hz and then 144 Hz leave 144 Hz. No match leaves 0/0.
        for (UINT i = 0; i < count; ++i) {
          const DXGI_MODE_DESC& mode = modes[i];
          if ((mode.Width == width_ && mode.Height == height_) ||
              (mode.Width == screenWidth && mode.Height == screenHeight))
            refresh = mode.RefreshRate;
        }
      }
    }
  }
  // Release accepts null, so this cleans up whichever query failed.
  Release(output);
  Release(adapter);

  DXGI_SWAP_CHAIN_DESC1 desc = {};
  desc.Width = width_;
  desc.Height = height_;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.Stereo = FALSE;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  // The flip-sequential effect requires at least two buffers.
  desc.BufferCount = 2;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullScreen = {};
  fullScreen.RefreshRate = refresh;
  fullScreen.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
  // The chain starts windowed; the refresh rate only applies to a switch to full screen.
  fullScreen.Windowed = TRUE;
  HRESULT result = factory2_->CreateSwapChainForHwnd(device_, window_, &desc, &fullScreen, nullptr, &swapChain1_);
  if (FAILED(result) || !swapChain1_) {
    WriteLog("Direct3D 11 composite presenter: no swap chain on the window (0x%08lx)",
             static_cast<unsigned long>(result));
    return false;
  }
  WriteLog("DXGI_Swapchain1 Created");
  // The IDXGISwapChain interface is used for Present; buffer 0 is kept so EnsureCopyTextures can
  // copy its description.
  if (FAILED(swapChain1_->QueryInterface(__uuidof(IDXGISwapChain), reinterpret_cast<void**>(&swapChain_))) ||
      FAILED(swapChain_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer_)))) {
    WriteLog("Direct3D 11 composite presenter: no back buffer");
    return false;
  }
  WriteLog("DXGI_Swapchain & Backbuffer retrieved");
  return true;
}

// Source and target sizes both start at the render size. No creation result is checked here;
// Compose refuses to draw while either shader is null.
void CompositePresenter::CreateDrawState() {
  drawState_ = true;
  sourceWidth_ = targetWidth_ = static_cast<float>(width_);
  sourceHeight_ = targetHeight_ = static_cast<float>(height_);

  D3D11_SAMPLER_DESC sampler = {};
  // Linear filtering with clamped edges, so samples at the border never wrap to the opposite side.
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.MaxAnisotropy = 1;
  sampler.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  sampler.MinLOD = 0.0f;
  sampler.MaxLOD = 0.0f;
  device_->CreateSamplerState(&sampler, &sampler_);

  D3D11_RASTERIZER_DESC rasterizer = {};
  rasterizer.FillMode = D3D11_FILL_SOLID;
  rasterizer.CullMode = D3D11_CULL_NONE;
  rasterizer.DepthClipEnable = TRUE;
  device_->CreateRasterizerState(&rasterizer, &rasterizer_);

  D3D11_DEPTH_STENCIL_DESC depth = {};
  // With depth testing off, every full-screen quad draws whatever the depth state.
  depth.DepthEnable = FALSE;
  depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
  depth.StencilEnable = FALSE;
  depth.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  depth.BackFace = depth.FrontFace;
  device_->CreateDepthStencilState(&depth, &depthState_);

  device_->CreateVertexShader(kCompositeVertexShader, sizeof kCompositeVertexShader, nullptr, &vertexShader_);
  // The pixel shader is chosen once from mode_, so a different mode needs a new Create.
  if (CompositeUsesInterleaveShader(mode_))
    device_->CreatePixelShader(kCompositeInterleaveShader, sizeof kCompositeInterleaveShader, nullptr, &pixelShader_);
  else
    device_->CreatePixelShader(kCompositeCopyShader, sizeof kCompositeCopyShader, nullptr, &pixelShader_);

  D3D11_BUFFER_DESC constants = {};
  // 16 bytes hold the four floats of InterleaveConstants.
  constants.ByteWidth = 16;
  constants.Usage = D3D11_USAGE_DEFAULT;
  constants.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  device_->CreateBuffer(&constants, nullptr, &constants_);
}

// For each ring entry and each eye, this creates a Direct3D 9 render-target texture with a share
// handle, keeps its top surface, and opens the handle as a Direct3D 11 texture. A failed eye is
// skipped while the rest are still tried, so a false result can leave some entries usable. Present
// only uses an entry whose two surfaces and two opened textures are all set.
bool CompositePresenter::CreateSharedRing(D3DObject d3d9Device, uint32_t format) {
  auto* device9 = static_cast<IDirect3DDevice9*>(d3d9Device);
  if (!device9 || !device_) return false;
  bool complete = true;
  for (RingEntry& entry : ring_) {
    struct Eye {
      IDirect3DTexture9** texture;
      IDirect3DSurface9** surface;
      HANDLE* share;
      ID3D11Texture2D** opened;
    };
    const Eye eyes[] = {{&entry.left9, &entry.leftSurface, &entry.leftShare, &entry.left11},
                        {&entry.right9, &entry.rightSurface, &entry.rightShare, &entry.right11}};
    for (const Eye& eye : eyes) {
      if (FAILED(device9->CreateTexture(width_, height_, 1, D3DUSAGE_RENDERTARGET, static_cast<D3DFORMAT>(format),
                                        D3DPOOL_DEFAULT, eye.texture, eye.share)) ||
          !*eye.texture) {
        complete = false;
        continue;
      }
      (*eye.texture)->GetSurfaceLevel(0, eye.surface);
      if (!*eye.share ||
          FAILED(device_->OpenSharedResource(*eye.share, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(eye.opened))))
        complete = false;
    }
  }
  if (!complete) WriteLog("Direct3D 9 textures could not be shared with Direct3D 11");
  return complete;
}

void CompositePresenter::Present(D3DObject leftSurface, D3DObject rightSurface) {
  const StereoState& state = GetStereoState();
  // Frames arrive only while the presenter is ready or being reinitialised.
  if (!state.presenterReady && !state.reinitInProgress) return;
  if (!device_) return;
  // Each call takes the next entry and wraps to 0 once the index reaches kRingSize.
  if (ringIndex_ >= kRingSize) ringIndex_ = 0;
  RingEntry& entry = ring_[ringIndex_];
  // An incomplete entry skips both copies, but the pair is still composed from whatever the eye
  // array last held.
  if (entry.leftSurface && entry.rightSurface && entry.left11 && entry.right11) {
    IDirect3DDevice9* device9 = nullptr;
    // GetDevice adds a reference, which is released once the two StretchRect copies are done.
    if (SUCCEEDED(entry.leftSurface->GetDevice(&device9)) && device9) {
      device9->StretchRect(static_cast<IDirect3DSurface9*>(leftSurface), nullptr, entry.leftSurface, nullptr,
                           D3DTEXF_NONE);
      device9->StretchRect(static_cast<IDirect3DSurface9*>(rightSurface), nullptr, entry.rightSurface, nullptr,
                           D3DTEXF_NONE);
      device9->Release();
    }
    LoadEyes(entry.left11, entry.right11);
  }
  ++ringIndex_;
  if (Compose()) PresentComposed();
}

// A null texture leaves its slice as it was.
void CompositePresenter::LoadEyes(ID3D11Texture2D* left, ID3D11Texture2D* right) {
  if (!context_ || !eyeArray_) return;
  if (left) context_->CopySubresourceRegion(eyeArray_, D3D11CalcSubresource(0, 0, 1), 0, 0, 0, left, 0, nullptr);
  if (right) context_->CopySubresourceRegion(eyeArray_, D3D11CalcSubresource(0, 1, 1), 0, 0, 0, right, 0, nullptr);
}

// The view is created once and reused on every later frame until Teardown.
bool CompositePresenter::EnsureBackBufferView() {
  if (backBufferView_) return true;
  ID3D11Texture2D* buffer = nullptr;
  if (!swapChain_ || FAILED(swapChain_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer))))
    return false;
  device_->CreateRenderTargetView(buffer, nullptr, &backBufferView_);
  // The view holds its own reference to the buffer, so the local reference can be released.
  Release(buffer);
  return backBufferView_ != nullptr;
}

// Makes two scratch textures with the back buffer's size and format, single-sampled and bindable
// as shader input. A texture made before a failed view creation is kept and reused on the next
// call.
bool CompositePresenter::EnsureCopyTextures() {
  if (copyViewA_ && copyViewB_) return true;
  if (!backBuffer_) return false;
  D3D11_TEXTURE2D_DESC desc = {};
  backBuffer_->GetDesc(&desc);
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  desc.CPUAccessFlags = 0;
  desc.MiscFlags = 0;
  for (auto [texture, view] : {std::pair{&copyA_, &copyViewA_}, std::pair{&copyB_, &copyViewB_}}) {
    if (!*texture && FAILED(device_->CreateTexture2D(&desc, nullptr, texture))) return false;
    if (!*view && FAILED(device_->CreateShaderResourceView(*texture, nullptr, view))) return false;
  }
  return true;
}

// There is no input layout, so the four strip vertices of each Draw(4, 0) come from the vertex
// index alone.
void CompositePresenter::BindPipeline(ID3D11PixelShader* shader) {
  context_->IASetInputLayout(nullptr);
  context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  context_->VSSetShader(vertexShader_, nullptr, 0);
  context_->PSSetShader(shader, nullptr, 0);
  context_->PSSetSamplers(0, 1, &sampler_);
  context_->RSSetState(rasterizer_);
  context_->OMSetDepthStencilState(depthState_, 0);
  const float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // A null blend state turns blending off, so each draw replaces the pixels under its viewport.
  context_->OMSetBlendState(nullptr, factor, 0xFFFFFFFFu);
}

void CompositePresenter::SetViewport(const LayoutRect& rect) {
  D3D11_VIEWPORT viewport = {rect.x, rect.y, rect.width, rect.height, 0.0f, 1.0f};
  context_->RSSetViewports(1, &viewport);
}

// The slice is copied into copyA_ first, because the shader only reads the scratch texture; then
// one quad fills the viewport.
void CompositePresenter::DrawEye(int slice, const LayoutRect& viewport) {
  context_->CopySubresourceRegion(copyA_, 0, 0, 0, 0, eyeArray_, D3D11CalcSubresource(0, slice, 1), nullptr);
  SetViewport(viewport);
  context_->PSSetShaderResources(0, 1, &copyViewA_);
  context_->Draw(4, 0);
}

// Draws both eyes in one pass: left in texture slot 0, right in slot 1, and the constants in
// buffer slot 1.
void CompositePresenter::DrawInterleaved(const CompositeLayout& layout) {
  SetViewport(layout.viewports[0]);
  context_->CopySubresourceRegion(copyA_, 0, 0, 0, 0, eyeArray_, D3D11CalcSubresource(0, 0, 1), nullptr);
  context_->CopySubresourceRegion(copyB_, 0, 0, 0, 0, eyeArray_, D3D11CalcSubresource(0, 1, 1), nullptr);
  ID3D11ShaderResourceView* views[2] = {copyViewA_, copyViewB_};
  context_->PSSetShaderResources(0, 2, views);
  const std::array<float, 4> constants = InterleaveConstants(layout);
  context_->UpdateSubresource(constants_, 0, nullptr, constants.data(), 0, 0);
  context_->PSSetConstantBuffers(1, 1, &constants_);
  context_->Draw(4, 0);
}

// Returns true only when the pair was drawn onto the back buffer for PresentComposed to show. The
// SpatialLabs and VR paths present by themselves and return false, so Present never shows a frame
// twice.
bool CompositePresenter::Compose() {
  if (!drawState_ || !context_ || !eyeArray_ || !vertexShader_ || !pixelShader_) return false;
  if (!EnsureBackBufferView() || !EnsureCopyTextures()) return false;
  context_->OMSetRenderTargets(1, &backBufferView_, nullptr);
  const LayoutSize source{sourceWidth_, sourceHeight_}, target{targetWidth_, targetHeight_};
  if (mode_ == ModeValue(RenderModeId::kSpatialLabs)) {
    PresentSpatialLabs();
    return false;
  }
  if (mode_ == ModeValue(RenderModeId::kVr)) {
    PresentVr();
    return false;
  }
  // Module modes other than SpatialLabs and VR draw nothing.
  if (!CompositeComposesPair(mode_)) return false;
  BindPipeline(pixelShader_);
  const CompositeLayout layout = LayoutFor(mode_, source, target);
  if (layout.interleaved) {
    DrawInterleaved(layout);
  } else {
    // layout.draws copies, each taking its eye slice into its own viewport.
    for (int i = 0; i < layout.draws; ++i) DrawEye(layout.eyes[i], layout.viewports[i]);
  }
  return true;
}

void CompositePresenter::PresentComposed() {
  // Presents first, then sleeps for whatever is left of the frame interval.
  PresentSwapChain(SyncInterval());
  LimitFrameRate(FrameLimitSetting());
}

void CompositePresenter::PresentSwapChain(UINT syncInterval) {
  if (!swapChain_) return;
  swapChain_->Present(syncInterval, 0);
  // Counts presents made through the IDXGISwapChain interface.
  ++presents_;
}

void CompositePresenter::PresentSpatialLabs() {
  SpatialLabsModule& module = GetSpatialLabsModule();
  float limit = FrameLimitSetting();
  // Here a frame limit of 0 becomes 59 fps, whereas the other paths treat 0 as no limit.
  if (limit == 0.0f) limit = 59.0f;
  const LayoutSize source{sourceWidth_, sourceHeight_}, target{targetWidth_, targetHeight_};
  BindPipeline(pixelShader_);
  if (!module.StartSRWeaver || !module.GetRTV || !module.CaptureFrame) {
    // Without the weaver the window still shows the pair, side by side, rather than black.
    if (!moduleFallbackLogged_)
      WriteLog("SpatialLabs3D.dll did not load or lacks StartSRWeaver, GetRTV or CaptureFrame: showing the pair side by side");
    // Teardown clears this flag, so the message is written once per Create.
    moduleFallbackLogged_ = true;
    const CompositeLayout layout = LayoutFor(2, source, target);
    for (int i = 0; i < layout.draws; ++i) DrawEye(layout.eyes[i], layout.viewports[i]);
    PresentSwapChain(SyncInterval());
    LimitFrameRate(limit);
    return;
  }
  // The record lives in weaverRecord_, so the bytes StartSRWeaver receives stay valid after it
  // returns.
  if (!module.weaverStarted) {
    weaverRecord_ = MakeWeaverStartRecord(targetWidth_, targetHeight_, device_, context_);
    module.StartSRWeaver(weaverRecord_.data());
    module.weaverStarted = true;
  }
  void* view = nullptr;
  module.GetRTV(&view);
  // A null view skips the eye draws, but the frame is still captured and presented.
  if (auto* weaverTarget = static_cast<ID3D11RenderTargetView*>(view)) {
    context_->OMSetRenderTargets(1, &weaverTarget, nullptr);
    const std::array<LayoutRect, 2> viewports = SpatialLabsViewports(source, target);
    DrawEye(0, viewports[0]);
    DrawEye(1, viewports[1]);
  }
  // The back buffer and a full-target viewport are bound again before CaptureFrame.
  context_->OMSetRenderTargets(1, &backBufferView_, nullptr);
  SetViewport({0.0f, 0.0f, targetWidth_, targetHeight_});
  module.CaptureFrame();
  PresentSwapChain(SyncInterval());
  LimitFrameRate(limit);
}

void CompositePresenter::PresentVr() {
  VrModule& module = GetVrModule();
  const StereoState& state = GetStereoState();
  // This runs on every frame, with the render size from the stereo state.
  if (module.InitVrSubsystem)
    module.InitVrSubsystem(static_cast<int32_t>(state.renderWidth), static_cast<int32_t>(state.renderHeight));
  // The window mirrors the right eye.
  ID3D11Texture2D* buffer = nullptr;
  // Slice 1 of the eye array is copied into buffer 0; the local reference is released straight
  // after.
  if (SUCCEEDED(swapChain_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer)))) {
    context_->CopySubresourceRegion(buffer, 0, 0, 0, 0, eyeArray_, D3D11CalcSubresource(0, 1, 1), nullptr);
    Release(buffer);
  }
  if (swapChain1_) {
    DXGI_PRESENT_PARAMETERS parameters = {};
    // Always presents with interval 0, whatever the VSYNC setting says.
    swapChain1_->Present1(0, 0, &parameters);
    ++presents_;
  }
  if (module.SubmitImage) {
    // Called once with true and once with false, both times with the whole eye array.
    module.SubmitImage(eyeArray_, device_, context_, true);
    module.SubmitImage(eyeArray_, device_, context_, false);
  }
  LimitFrameRate(FrameLimitSetting());
}

// Modules stop first. The context is then cleared and flushed, so no binding still holds the
// objects released next. The opened Direct3D 11 textures go before the Direct3D 9 textures they
// came from, and the share handles are only set to null.
void CompositePresenter::Teardown() {
  StopModules();
  if (context_) {
    context_->ClearState();
    context_->Flush();
  }
  for (RingEntry& entry : ring_) {
    Release(entry.left11);
    Release(entry.right11);
    Release(entry.leftSurface);
    Release(entry.rightSurface);
    Release(entry.left9);
    Release(entry.right9);
    entry.leftShare = entry.rightShare = nullptr;
  }
  Release(constants_);
  Release(copyViewA_);
  Release(copyViewB_);
  Release(copyA_);
  Release(copyB_);
  Release(backBufferView_);
  Release(sampler_);
  Release(vertexShader_);
  Release(pixelShader_);
  Release(depthState_);
  Release(rasterizer_);
  Release(eyeArray_);
  Release(backBuffer_);
  Release(swapChain_);
  Release(swapChain1_);
  Release(context_);
  Release(device1_);
  Release(device_);
  Release(factory2_);
  Release(factory_);
  // Every field goes back to its starting value, so a later Create behaves like the first.
  drawState_ = false;
  window_ = nullptr;
  width_ = height_ = 0;
  mode_ = 0;
  featureLevel_ = D3D_FEATURE_LEVEL_11_0;
  ringIndex_ = 0;
  sourceWidth_ = sourceHeight_ = targetWidth_ = targetHeight_ = 0.0f;
  weaverRecord_ = {};
  moduleFallbackLogged_ = false;
  presents_ = 0;
}

// Returns a presenter with no device yet; Create must run before any frame is presented.
std::unique_ptr<CompositeBridge> MakeCompositePresenter() { return std::make_unique<CompositePresenter>(); }

}  // namespace sl
