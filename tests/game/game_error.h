// A failure that ends the game with its own exit code and a message on stderr.
#pragma once

#include <stdexcept>
#include <string>

namespace sl::testgame {

// Exit codes, so a harness can tell which step failed. 0 is success.
enum ExitCode : int {
  kExitUsage = 2,
  kExitWindow = 3,
  kExitPixelFormat = 4,
  kExitContext = 5,
  kExitMissingFunction = 6,
  kExitShader = 7,
  kExitFramebuffer = 8,
  kExitGLError = 9,
  kExitFile = 10,
  kExitInternal = 11,
  kExitUnhandledException = 70,
};

class GameError : public std::runtime_error {
 public:
  GameError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace sl::testgame
