#pragma once
// The presenter that works on any GPU: both eye images live in OpenGL textures behind plain
// framebuffer objects, and the pair is drawn by OpenGL into the game's own window (composed
// for RenderMode 2 to 9, quad-buffered for 0 when the pixel format offers it), then swapped.

#include <memory>

#include "stereo/presenter.h"

namespace sl {

std::unique_ptr<Presenter> MakeOpenGLPresenter();

}  // namespace sl
