#pragma once
// The product's version: the log's welcome line, the overlay's welcome window, the splash, the
// driver profile's rating text, and (read by tools/package/package.py and
// tools/gen_splash_pictures.py) the package name and the built-in splash pictures.

namespace sl {

inline constexpr const char* kVersion = "12.3";

}  // namespace sl
