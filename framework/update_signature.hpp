// Verifying a downloaded update against the configured public key: minisign-style Ed25519
// signatures (pure, or over the BLAKE2b-512 digest of the file), with the trusted comment covered
// by the global signature. Plain C++ over libsodium.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace framework {

// `public_key` and `signature` are given as the updater settings and update answers carry them:
// the Base64 of the key or signature file's text, or that text itself. Succeeds only when the
// signature was made by that key over exactly these bytes.
[[nodiscard]] std::expected<void, std::string> verify_update_signature(
    std::span<const std::uint8_t> file, std::string_view signature, std::string_view public_key);

}  // namespace framework
