/*
 * Reads a colour buffer of the current context into top-down RGB bytes, and writes such bytes to a
 * binary PPM. ReadBackBuffer is the GL_BACK case.
 */
#include "readback.h"

#include <windows.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "game_error.h"

namespace sl::testgame {

std::vector<unsigned char> ReadBackBuffer(int width, int height) { return ReadBuffer(GL_BACK, width, height); }

std::vector<unsigned char> ReadBuffer(GLenum buffer, int width, int height) {
  const size_t row = static_cast<size_t>(width) * 3;
  std::vector<unsigned char> bottomUp(row * height);
  glReadBuffer(buffer);
  // Alignment 1 packs rows with no padding, so a 641-pixel row is 1923 bytes, matching row. The
  // default of 4 would pad it to 1924 and overrun the vector.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
  // OpenGL's first row is the bottom one; images start at the top.
  std::vector<unsigned char> topDown(bottomUp.size());
  for (int y = 0; y < height; ++y) {
    std::memcpy(&topDown[row * y], &bottomUp[row * (height - 1 - y)], row);
  }
  return topDown;
}

void WritePpm(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw GameError(kExitFile, "cannot write " + path);
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  size_t written = std::fwrite(rgb.data(), 1, rgb.size(), file);
  bool ok = written == rgb.size();
  // fclose is checked too, because buffered bytes can still fail to reach the file when it closes.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) throw GameError(kExitFile, "short write to " + path);
}

}  // namespace sl::testgame
