#pragma once
// The Direct3D 11 composite presenter. The Direct3D 9 presenter hands it its eye surfaces at
// each pair; a ring of five shared texture pairs carries them to Direct3D 11, where small
// embedded shaders draw them into the swap chain's back buffer in the mode's layout.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11_1.h>
#include <d3d9.h>
#include <dxgi1_2.h>

#include "present/composite_logic.h"
#include "present/presenter_d3d9.h"

namespace sl {

class CompositePresenter final : public CompositeBridge {
 public:
  CompositePresenter() = default;
  // Releases nothing: Teardown does, before the devices' libraries can be gone.
  ~CompositePresenter() override = default;
  CompositePresenter(const CompositePresenter&) = delete;
  CompositePresenter& operator=(const CompositePresenter&) = delete;

  void LoadDisplayModules() override;
  bool Create(void* window) override;
  bool CreateSharedRing(D3DObject d3d9Device, uint32_t format) override;
  void Present(D3DObject leftSurface, D3DObject rightSurface) override;
  void Teardown() override;

  // The steps of Present after the pair reached the eye array, also the way in for a program
  // that fills the eye array itself: Compose draws the pair (modes 2 to 9: into the back
  // buffer, true; modes 1 and 99: hands it to the module and presents, false; other modes:
  // nothing, false). PresentComposed presents what Compose drew.
  void LoadEyes(ID3D11Texture2D* left, ID3D11Texture2D* right);
  bool Compose();
  void PresentComposed();

  ID3D11Device* Device() const { return device_; }
  ID3D11DeviceContext* Context() const { return context_; }
  ID3D11Texture2D* BackBuffer() const { return backBuffer_; }
  unsigned PresentCount() const { return presents_; }

 private:
  struct RingEntry {
    IDirect3DTexture9* left9 = nullptr;
    IDirect3DTexture9* right9 = nullptr;
    IDirect3DSurface9* leftSurface = nullptr;
    IDirect3DSurface9* rightSurface = nullptr;
    HANDLE leftShare = nullptr;
    HANDLE rightShare = nullptr;
    ID3D11Texture2D* left11 = nullptr;
    ID3D11Texture2D* right11 = nullptr;
  };
  static constexpr int kRingSize = 5;

  bool CreateDevice();
  bool CreateSwapChain();
  void CreateDrawState();
  bool EnsureBackBufferView();
  bool EnsureCopyTextures();
  void BindPipeline(ID3D11PixelShader* shader);
  void SetViewport(const LayoutRect& rect);
  void DrawEye(int slice, const LayoutRect& viewport);
  void DrawInterleaved(const CompositeLayout& layout);
  void PresentSwapChain(UINT syncInterval);
  void PresentSpatialLabs();
  void PresentVr();

  HWND window_ = nullptr;
  UINT width_ = 0, height_ = 0;
  int mode_ = 0;
  IDXGIFactory1* factory_ = nullptr;
  IDXGIFactory2* factory2_ = nullptr;
  ID3D11Device* device_ = nullptr;
  ID3D11Device1* device1_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  D3D_FEATURE_LEVEL featureLevel_ = D3D_FEATURE_LEVEL_11_0;
  IDXGISwapChain1* swapChain1_ = nullptr;
  IDXGISwapChain* swapChain_ = nullptr;
  ID3D11Texture2D* backBuffer_ = nullptr;
  ID3D11Texture2D* eyeArray_ = nullptr;
  RingEntry ring_[kRingSize];
  int ringIndex_ = 0;

  // Draw state.
  bool drawState_ = false;
  ID3D11Buffer* constants_ = nullptr;
  ID3D11Texture2D* copyA_ = nullptr;
  ID3D11Texture2D* copyB_ = nullptr;
  ID3D11ShaderResourceView* copyViewA_ = nullptr;
  ID3D11ShaderResourceView* copyViewB_ = nullptr;
  ID3D11RenderTargetView* backBufferView_ = nullptr;
  ID3D11SamplerState* sampler_ = nullptr;
  ID3D11VertexShader* vertexShader_ = nullptr;
  ID3D11PixelShader* pixelShader_ = nullptr;
  ID3D11DepthStencilState* depthState_ = nullptr;
  ID3D11RasterizerState* rasterizer_ = nullptr;
  float sourceWidth_ = 0, sourceHeight_ = 0, targetWidth_ = 0, targetHeight_ = 0;

  WeaverStartRecord weaverRecord_{};  // kept: the module may hold on to it
  bool moduleFallbackLogged_ = false;
  unsigned presents_ = 0;
};

}  // namespace sl
