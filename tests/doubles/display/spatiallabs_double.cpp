// Test double of the SpatialLabs display module (SpatialLabs3D.dll). It records each call in
// spatiallabs_calls.txt next to itself:
//   StartSRWeaver version=2 width=W height=H device=0x... context=0x...
//   GetRTV
//   CaptureFrame left=RRGGBB right=RRGGBB   (the centre pixels of the two halves of its target)
//   StopSRWeaver
// Its target is twice the record's width: the presenter draws the left image into the first
// half and the right into the second. Built in variants that leave out one export
// (SL_OMIT_<name>).
#include <d3d11.h>

#include <cstdint>
#include <cstring>

#include "record.h"

namespace {

const wchar_t kCalls[] = L"spatiallabs_calls.txt";

struct Weaver {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  ID3D11Texture2D* target = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  UINT width = 0, height = 0;  // of one eye
} weaver;

void ReleaseTarget() {
  if (weaver.view) weaver.view->Release();
  if (weaver.target) weaver.target->Release();
  weaver = Weaver();
}

// The pixel at (x, y) of the target, as RRGGBB.
[[maybe_unused]] unsigned ReadPixel(UINT x, UINT y) {
  D3D11_TEXTURE2D_DESC desc = {};
  weaver.target->GetDesc(&desc);
  desc.Width = desc.Height = 1;
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  if (FAILED(weaver.device->CreateTexture2D(&desc, nullptr, &staging))) return 0xFFFFFFFFu;
  D3D11_BOX box = {x, y, 0, x + 1, y + 1, 1};
  weaver.context->CopySubresourceRegion(staging, 0, 0, 0, 0, weaver.target, 0, &box);
  unsigned pixel = 0xFFFFFFFFu;
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  if (SUCCEEDED(weaver.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
    uint32_t bgra = 0;
    std::memcpy(&bgra, mapped.pData, 4);
    pixel = bgra & 0xFFFFFFu;
    weaver.context->Unmap(staging, 0);
  }
  staging->Release();
  return pixel;
}

}  // namespace

#ifndef SL_OMIT_StartSRWeaver
SL_EXPORT void StartSRWeaver(const void* startRecord) {
  const auto* bytes = static_cast<const uint8_t*>(startRecord);
  uint16_t version = 0, width = 0, height = 0;
  uint64_t device = 0, context = 0;
  std::memcpy(&version, bytes, 2);
  std::memcpy(&width, bytes + 2, 2);
  std::memcpy(&height, bytes + 4, 2);
  std::memcpy(&device, bytes + 8, 8);
  std::memcpy(&context, bytes + 16, 8);
  sl_double::Record(kCalls, "StartSRWeaver version=%u width=%u height=%u device=0x%llx context=0x%llx", version,
                    width, height, static_cast<unsigned long long>(device), static_cast<unsigned long long>(context));
  ReleaseTarget();
  weaver.device = reinterpret_cast<ID3D11Device*>(static_cast<uintptr_t>(device));
  weaver.context = reinterpret_cast<ID3D11DeviceContext*>(static_cast<uintptr_t>(context));
  weaver.width = width;
  weaver.height = height;
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = 2u * width;
  desc.Height = height;
  desc.MipLevels = desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET;
  if (SUCCEEDED(weaver.device->CreateTexture2D(&desc, nullptr, &weaver.target)))
    weaver.device->CreateRenderTargetView(weaver.target, nullptr, &weaver.view);
}
#endif

#ifndef SL_OMIT_StopSRWeaver
SL_EXPORT void StopSRWeaver() {
  sl_double::Record(kCalls, "StopSRWeaver");
  ReleaseTarget();
}
#endif

#ifndef SL_OMIT_GetRTV
SL_EXPORT void GetRTV(void** renderTargetView) {
  sl_double::Record(kCalls, "GetRTV");
  *renderTargetView = weaver.view;
}
#endif

#ifndef SL_OMIT_CaptureFrame
SL_EXPORT void CaptureFrame() {
  if (!weaver.target) {
    sl_double::Record(kCalls, "CaptureFrame without a weaver");
    return;
  }
  sl_double::Record(kCalls, "CaptureFrame left=%06X right=%06X", ReadPixel(weaver.width / 2, weaver.height / 2),
                    ReadPixel(weaver.width + weaver.width / 2, weaver.height / 2));
}
#endif

#ifndef SL_OMIT_EnableLenses
SL_EXPORT void EnableLenses() { sl_double::Record(kCalls, "EnableLenses"); }
#endif

#ifndef SL_OMIT_DisableLenses
SL_EXPORT void DisableLenses() { sl_double::Record(kCalls, "DisableLenses"); }
#endif
