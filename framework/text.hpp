// Case folding for the names the framework compares without case: header names, URL schemes
// and hosts, accelerator keys. Plain C++.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace framework {

inline std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace framework
