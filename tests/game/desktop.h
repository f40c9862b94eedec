// What the whole screen shows, for checks of windows the game does not own (a splash of the
// library it loaded), and the game's clock since its start.
#pragma once

#include <string>
#include <thread>

namespace sl::testgame {

// Milliseconds since the first call (made at the start of main).
double MillisecondsSinceStart();

// The moments a screenshot can be timed from: the game's start, the moment its context was made
// (just before it asks for its functions), its first presented frame.
enum class Moment { kStart = 0, kContextMade = 1, kFirstFrame = 2 };
// Marks a moment as come (the main thread calls it once per moment).
void Reached(Moment moment);

// Takes the screen's picture `afterMs` after `from` on a thread of its own, writes it as PPM to
// `path` and prints the moment (in ms since the start) when asked to. Joined by the destructor;
// a moment that has not come when the game ends (it failed first) takes no picture.
class DesktopScreenshot {
 public:
  DesktopScreenshot(std::string path, Moment from, int afterMs, bool printTime);
  ~DesktopScreenshot();
  DesktopScreenshot(const DesktopScreenshot&) = delete;
  DesktopScreenshot& operator=(const DesktopScreenshot&) = delete;

 private:
  void* gone_;  // set at destruction: a moment still to come will not
  std::thread thread_;
};

}  // namespace sl::testgame
