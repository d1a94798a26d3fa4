#pragma once
// The options both ways of starting the game share: no window, a screenshot at a time,
// the window size.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace lx {

struct ScreenArgs {
  bool headless = false;
  std::string screenshot;
  std::optional<double> at;
  int width = 1280, height = 720;
};

// Reads option `s` into `a` when it is one of these and says whether it was. `value(what)`
// takes the option's argument, or sets the error and gives nullptr when there is none.
template <typename Value>
bool ParseScreenArg(const std::string& s, Value&& value, ScreenArgs& a, std::string& error) {
  if (s == "--headless") {
    a.headless = true;
  } else if (s == "--screenshot") {
    if (const char* v = value("a file name")) a.screenshot = v;
  } else if (s == "--at") {
    if (const char* v = value("a number of seconds")) {
      char* end = nullptr;
      const double t = std::strtod(v, &end);
      if (!end || *end || !(t >= 0) || t > 86400) error = "--at needs a number of seconds, got '" + std::string(v) + "'";
      else a.at = t;
    }
  } else if (s == "--size") {
    if (const char* v = value("WIDTHxHEIGHT")) {
      if (std::sscanf(v, "%dx%d", &a.width, &a.height) != 2 || a.width < 16 || a.height < 16 || a.width > 8192 ||
          a.height > 8192)
        error = "--size needs WIDTHxHEIGHT";
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace lx
