#pragma once
// Modal message boxes (developer reports). Tests catch them instead of blocking.

#include <functional>
#include <string>

namespace sl {

// A modal box with an OK button and no owner window; an empty caption shows none.
void ShowMessageBox(const std::string& caption, const std::string& text);

// Tests route every box here; an empty handler restores the real one.
void SetMessageBoxHandlerForTesting(std::function<void(const std::string&, const std::string&)> handler);

}  // namespace sl
