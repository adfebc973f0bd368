// Sealing short secrets (the session token) with a key the operating system keeps: a random key
// in the Secret Service, the text sealed with XSalsa20-Poly1305. Nothing is stored in the clear.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace framework {

using SealKey = std::array<unsigned char, 32>;

// Where the key lives. The error text is "unavailable" when no keyring answers.
using SealKeySource = std::function<std::expected<SealKey, std::string>()>;

inline constexpr std::string_view k_safe_storage_unavailable = "unavailable";

// The Secret Service through libsecret; creates the key on first use. Blocking: not on the UI
// thread.
[[nodiscard]] SealKeySource secret_service_key(std::string identifier);

// "zvs1:" + Base64(nonce || ciphertext)
[[nodiscard]] std::expected<std::string, std::string> seal_text(std::string_view plain, const SealKeySource& key);
[[nodiscard]] std::expected<std::string, std::string> open_text(std::string_view sealed, const SealKeySource& key);

}  // namespace framework
