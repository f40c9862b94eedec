#pragma once
// The 3D Vision presenter: a Direct3D 9Ex device on the game's window whose colour textures and
// depth/stencil surface are shared with OpenGL through WGL_NV_DX_interop. Render mode 0 presents
// the pair itself with NVAPI's active-eye selection; the other modes hand it to the composite
// presenter.

#include <cstdint>
#include <memory>

#include "driver/nvapi.h"
#include "present/d3d9_seam.h"
#include "present/presenter.h"

namespace sl {

// What the Direct3D 9 presenter asks of the composite presenter (RenderMode != 0). The default
// can present nothing: its Create fails, so the presenter shows the left image instead.
class CompositeBridge {
 public:
  virtual ~CompositeBridge() = default;
  // The display module of the render mode (99: SpatialLabs, 1: VR and its thread).
  virtual void LoadDisplayModules() {}
  // False when no Direct3D 11 device and swap chain could be made on the window.
  virtual bool Create(void* /*window*/) { return false; }
  // False when the Direct3D 9 textures could not be shared with Direct3D 11.
  virtual bool CreateSharedRing(D3DObject /*d3d9Device*/, uint32_t /*format*/) { return false; }
  virtual void Present(D3DObject /*leftSurface*/, D3DObject /*rightSurface*/) {}
  virtual void Teardown() {}
};

class Direct3DPresenter : public Presenter {
 public:
  // `seam` must outlive the presenter; a null bridge gets the default one.
  Direct3DPresenter(D3D9Seam* seam, std::unique_ptr<CompositeBridge> composite);
  ~Direct3DPresenter() override;

  bool Create(void* window) override;
  void Teardown() override;
  void LockLeft() override;
  void LockRight() override;
  void UnlockLeft() override;
  void UnlockRight() override;
  void CaptureLeft() override;
  void CaptureRight() override;
  void Present() override;
  void ActivateStereo() override;
  void DeactivateStereo() override;
  uint32_t LeftFramebuffer() const override { return record_.leftFramebuffer; }
  uint32_t RightFramebuffer() const override { return record_.rightFramebuffer; }
  uint32_t PostFramebuffer() const override { return record_.postFramebuffer; }

  // The frame driver's rebuild tears the composite presenter down after this one.
  CompositeBridge& Composite() { return *composite_; }
  // After Teardown: the composite presenter's objects, then the reference on d3d9.dll that
  // kept its Direct3D 9 textures' module loaded.
  void ReleaseComposite() override;

  struct Record {
    uint32_t leftFramebuffer = 0, postFramebuffer = 0, rightFramebuffer = 0;
    uint32_t leftTexture = 0, postTexture = 0, rightTexture = 0;
    uint32_t depthTexture = 0;
    uint32_t width = 0, height = 0;
    void* library = nullptr;
    D3DObject d3d9Ex = nullptr;
    D3DObject d3d9 = nullptr;
    D3DObject device = nullptr;
    D3DObject leftColor = nullptr, postColor = nullptr, rightColor = nullptr;  // textures
    D3DObject leftSurface = nullptr, rightSurface = nullptr;
    D3DObject depthSurface = nullptr;
    D3DObject backBuffer = nullptr;
    InteropHandle interopDevice = nullptr;
    InteropHandle leftInterop = nullptr, postInterop = nullptr, rightInterop = nullptr,
                  depthInterop = nullptr;
    StereoHandle stereoHandle = nullptr;
    uint32_t colorFormat = 0;
    bool compositeCreated = false;
    // The composite presenter could not be made: the left image is shown in its place.
    bool compositeFallback = false;
  };
  const Record& record() const { return record_; }

 private:
  bool Build(void* window);
  bool BuildDevice(void* window);
  bool BuildSharedObjects(void* window);
  void BuildFramebuffers();
  void CopyPairToBackBuffer();
  void ReleaseAfterFailure();
  void TakeStereoHandleFromThreads();
  bool Ready() const;
  bool ReadyOrRebuilding() const;

  D3D9Seam* seam_;
  std::unique_ptr<CompositeBridge> composite_;
  Record record_;
  void* compositeLibrary_ = nullptr;  // d3d9.dll, held for the shared ring's textures
};

// The presenter on the real Direct3D 9Ex and WGL functions with the Direct3D 11 composite
// presenter (Windows); null elsewhere, where there is no Direct3D.
std::unique_ptr<Presenter> MakeDirect3DPresenter();

}  // namespace sl
