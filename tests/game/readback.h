// Reading back what the game drew, as a binary PPM (P6, top row first).
#pragma once

#include <windows.h>

#include <GL/gl.h>

#include <string>
#include <vector>

namespace sl::testgame {

// The back buffer's RGB bytes, rows from the top, read before the swap.
std::vector<unsigned char> ReadBackBuffer(int width, int height);
// The same from any colour buffer (GL_FRONT after a swap shows what the window shows).
std::vector<unsigned char> ReadBuffer(GLenum buffer, int width, int height);

// Throws GameError when the file cannot be written.
void WritePpm(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb);

}  // namespace sl::testgame
