// Deep links from a command line. Plain C++.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace framework {

// `args` starts with the program path. A deep link only when exactly one argument follows and it
// parses as a URL of one of `schemes` (compared without regard to letter case).
[[nodiscard]] std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                                             const std::vector<std::string>& schemes);

}  // namespace framework
