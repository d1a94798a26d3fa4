#pragma once
#include <string>
#include <string_view>

namespace lx::online {

// Removes white space around typed text: ASCII white space and the Unicode
// spaces input methods produce (no-break, ideographic, ...). Passwords and
// e-mail addresses go through this one function everywhere, so a password
// registered in one window signs in from every other.
std::string TrimTyped(std::string_view text);

}  // namespace lx::online
