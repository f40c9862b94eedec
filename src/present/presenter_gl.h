#pragma once
// The presenter that works on any GPU: both eye images live in OpenGL textures behind plain
// framebuffer objects, and the pair is drawn by OpenGL into the game's own window (composed
// as the render-mode table lays it out, quad-buffered for 3D Vision when the pixel format offers
// it), then swapped.

#include <memory>

#include "present/presenter.h"

namespace sl {

std::unique_ptr<Presenter> MakeOpenGLPresenter();

}  // namespace sl
