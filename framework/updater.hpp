// The updater's plain logic: the endpoint for this build, reading the server's answer, and putting
// a verified file in place. Fetching is the caller's (libcurl in the plugin).
#pragma once

#include "framework/command.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace framework {

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;
};

// Fills {{target}}, {{arch}} and {{current_version}} of the endpoint template.
[[nodiscard]] std::string update_endpoint_url(std::string_view endpoint_template, std::string_view target,
                                              std::string_view arch, std::string_view current_version);

// True when `candidate` is a later semantic version than `current` (pre-releases sort first).
[[nodiscard]] bool is_newer_version(std::string_view candidate, std::string_view current);

// The server answers 204 (no update) or 200 with a JSON offer: either flat {version, url,
// signature, notes, pub_date} or with per-platform entries under "platforms" keyed
// "<target>-<arch>". An offer that is not newer than the current version is no update.
[[nodiscard]] std::expected<std::optional<UpdateOffer>, std::string> read_update_answer(
    long status, std::string_view body, std::string_view platform_key, std::string_view current_version);

// Verifies the file against the key, then replaces `target` atomically (a temporary file in the
// same folder, then a rename), keeping it executable. Nothing is written when verification fails.
[[nodiscard]] std::expected<void, std::string> install_verified_update(std::span<const std::uint8_t> file,
                                                                       std::string_view signature,
                                                                       std::string_view public_key,
                                                                       const std::filesystem::path& target);

}  // namespace framework
