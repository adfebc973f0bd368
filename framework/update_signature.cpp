/*
 * Checks a minisign-style signature over a whole file held in memory and reports the first failed
 * step as an error text. The key and the signature are brought to plain text, split into lines and
 * decoded, with each length checked before bytes are read at fixed offsets. Two signature checks
 * follow with the same key: one over the file or its digest, one over the signature bytes and the
 * trusted comment.
 */
#include "framework/update_signature.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace framework {
namespace {

constexpr std::size_t k_key_id = 8;

// Decoded bytes are never more than the characters, so text.size() is room enough. Whitespace is
// skipped; as no end pointer is given, leftover characters after the Base64 make the call fail.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Blank lines are dropped and a trailing CR is cut, so CRLF text gives the same lines. The views
// point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The settings may hold the key file's text or its Base64; either way we want the text.
std::string unwrap_text(std::string_view value) {
  if (value.find("untrusted comment:") != std::string_view::npos) return std::string(value);
  if (auto decoded = from_base64(value)) {
    std::string text(decoded->begin(), decoded->end());
    if (text.find("untrusted comment:") != std::string::npos) return text;
  }
  return std::string(value);
}

}  // namespace

std::expected<void, std::string> verify_update_signature(std::span<const std::uint8_t> file,
                                                         std::string_view signature,
                                                         std::string_view public_key) {
  if (sodium_init() < 0) return std::unexpected("the signature library failed to start");
  if (public_key.empty()) {
    return std::unexpected("no public key for update signatures is configured; the update cannot be verified");
  }

  // Public key: "Ed" + key id + 32-byte Ed25519 key, Base64 on the line after the comment.
  const std::string key_text = unwrap_text(public_key);
  const auto key_lines = lines_of(key_text);
  // A bare Base64 key without its comment line also works: unwrap_text returns it unchanged, and
  // the single line is the key. The decoded size must be 2 + 8 + 32 = 42 bytes.
  const std::string_view key_b64 = key_lines.size() >= 2 ? key_lines[1] : (key_lines.empty() ? "" : key_lines[0]);
  const auto key = from_base64(key_b64);
  if (!key || key->size() != 2 + k_key_id + crypto_sign_PUBLICKEYBYTES || (*key)[0] != 'E' || (*key)[1] != 'd') {
    return std::unexpected("the configured update public key is malformed");
  }

  // Signature file: untrusted comment, signature, trusted comment, global signature.
  const std::string sig_text = unwrap_text(signature);
  const auto lines = lines_of(sig_text);
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: ")) {
    return std::unexpected("the update signature is malformed");
  }
  const auto sig = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  if (!sig || sig->size() != 2 + k_key_id + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return std::unexpected("the update signature is malformed");
  }
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool pure = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !pure) return std::unexpected("the update signature uses an unknown algorithm");
  // The key id is a plain label: a mismatch gives a clearer error, but a match proves nothing
  // until the signature itself is checked.
  if (std::memcmp(sig->data() + 2, key->data() + 2, k_key_id) != 0) {
    return std::unexpected("the update was signed with a different key");
  }
  const unsigned char* pk = key->data() + 2 + k_key_id;
  const unsigned char* raw_sig = sig->data() + 2 + k_key_id;

  int ok;
  if (prehashed) {
    // An "ED" signature covers the 64-byte BLAKE2b digest, so the digest length must not change.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(raw_sig, digest.data(), digest.size(), pk);
  } else {
    ok = crypto_sign_verify_detached(raw_sig, file.data(), file.size(), pk);
  }
  if (ok != 0) return std::unexpected("the update's signature does not match the downloaded file");

  // The trusted comment is bound to the signature by the global signature.
  const std::string_view trusted = lines[2].substr(std::strlen("trusted comment: "));
  // The signed bytes are the 64 raw signature bytes, without tag and key id, followed by the
  // comment text without its prefix.
  std::vector<unsigned char> signed_comment(raw_sig, raw_sig + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), pk) != 0) {
    return std::unexpected("the update signature's trusted comment was altered");
  }
  return {};
}

}  // namespace framework
