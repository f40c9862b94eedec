#pragma once
// The composite presenter: a Direct3D 11 device with its own DXGI swap chain on the game's
// window that composes the pair of every RenderMode but 0 into one picture (side by side, top
// and bottom, interleaved) or hands it to a display module (VR, SpatialLabs).

#include <memory>

#include "present/presenter_d3d9.h"

namespace sl {

// The Direct3D 11 composite presenter (Windows); null elsewhere.
std::unique_ptr<CompositeBridge> MakeCompositePresenter();

}  // namespace sl
