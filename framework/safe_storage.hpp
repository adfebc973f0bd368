// Sealing short secrets (the session token) with a key the operating system keeps: a random key
// in the Secret Service, the text sealed with XSalsa20-Poly1305. Nothing is stored in the clear.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

using SealKey = std::array<unsigned char, 32>;

// Where the key lives. The error text is "unavailable" when no keyring answers.
using SealKeySource = std::function<std::expected<SealKey, std::string>()>;

inline constexpr std::string_view k_safe_storage_unavailable = "unavailable";

// Where the sealing key is kept, as the key needs it. Blocking. Errors are "unavailable" when no
// keyring answers.
struct Keyring {
  // The stored text of the key, none when no key is stored.
  std::function<std::expected<std::optional<std::string>, std::string>()> lookup;
  // Stores the text, replacing any earlier one.
  std::function<std::expected<void, std::string>(const std::string& text)> store;
};

// The key from the keyring, created on first use. Creation is serialised in this process and the
// key is read back once stored, so calls that find no key at the same moment (two windows
// restoring a session) all end with the one key the keyring holds.
[[nodiscard]] SealKeySource keyring_key(Keyring keyring);

// keyring_key over the Secret Service (libsecret). Not on the UI thread.
[[nodiscard]] SealKeySource secret_service_key(std::string identifier);

// Connects to the Secret Service ahead of the first real lookup, which would otherwise pay for the
// connection on the way to the first screen. It asks for an item nobody stores, so nothing is
// unlocked and no prompt shows. Blocking; not on the UI thread.
void warm_secret_service(const std::string& identifier);

// "zvs1:" + Base64(nonce || ciphertext)
[[nodiscard]] std::expected<std::string, std::string> seal_text(std::string_view plain, const SealKeySource& key);
[[nodiscard]] std::expected<std::string, std::string> open_text(std::string_view sealed, const SealKeySource& key);

}  // namespace framework
