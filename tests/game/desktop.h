// What the whole screen shows, for checks of windows the game does not own (a splash of the
// library it loaded), and the game's clock since its start.
#pragma once

#include <string>
#include <thread>

namespace sl::testgame {

// Milliseconds since the first call (made at the start of main).
double MillisecondsSinceStart();

// Takes the screen's picture `afterMs` after the game's start on a thread of its own, writes
// it as PPM to `path` and prints the moment when asked to. Joined by the destructor.
class DesktopScreenshot {
 public:
  DesktopScreenshot(std::string path, int afterMs, bool printTime);
  ~DesktopScreenshot();
  DesktopScreenshot(const DesktopScreenshot&) = delete;
  DesktopScreenshot& operator=(const DesktopScreenshot&) = delete;

 private:
  std::thread thread_;
};

}  // namespace sl::testgame
