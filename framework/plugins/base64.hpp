#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace framework {
// Byte answers travel as Base64 text inside the JSON answer.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> data);
}  // namespace framework
