/*
 * Turns a server's answer into an offer and puts a downloaded file in place of the installed one.
 * An offer is returned only when its version is readable and later than the current one; no update
 * and a bad answer are kept apart, as an empty optional and an error text. Installing is a
 * separate call that takes the bytes and signature from the caller and checks them before it
 * touches the disk. The functions share no state.
 */
#include "framework/updater.hpp"

#include "framework/update_signature.hpp"

#include <charconv>
#include <fstream>
#include <vector>

namespace framework {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value that itself contains the placeholder is
  // not expanded again. `from` must not be empty.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

struct Version {
  std::vector<long> core;
  std::string pre;  // empty: a release
};

// Build metadata is cut first, so a dash inside it is not taken for a pre-release:
// "v1.2.3-rc.1+a-b" gives core {1, 2, 3} and pre "rc.1". Exactly three numbers are required;
// "1.2", "1.2." and a number too large for long give nullopt.
std::optional<Version> parse_version(std::string_view v) {
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  if (auto plus = v.find('+'); plus != std::string_view::npos) v = v.substr(0, plus);
  Version out;
  if (auto dash = v.find('-'); dash != std::string_view::npos) {
    out.pre = std::string(v.substr(dash + 1));
    v = v.substr(0, dash);
  }
  while (true) {
    long n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || n < 0) return std::nullopt;
    out.core.push_back(n);
    v.remove_prefix(static_cast<std::size_t>(end - v.data()));
    if (v.empty()) break;
    if (v.front() != '.') return std::nullopt;
    v.remove_prefix(1);
  }
  if (out.core.size() != 3) return std::nullopt;
  return out;
}

std::string text_field(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string update_endpoint_url(std::string_view endpoint_template, std::string_view target,
                                std::string_view arch, std::string_view current_version) {
  std::string url(endpoint_template);
  replace_all(url, "{{target}}", target);
  replace_all(url, "{{arch}}", arch);
  replace_all(url, "{{current_version}}", current_version);
  return url;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  auto a = parse_version(candidate);
  auto b = parse_version(current);
  // An unreadable version on either side counts as not newer.
  if (!a || !b) return false;
  // Vectors compare number by number, so 1.10.0 is later than 1.9.9.
  if (a->core != b->core) return a->core > b->core;
  if (a->pre.empty() != b->pre.empty()) return a->pre.empty();
  return a->pre > b->pre;
}

std::expected<std::optional<UpdateOffer>, std::string> read_update_answer(long status, std::string_view body,
                                                                          std::string_view platform_key,
                                                                          std::string_view current_version) {
  if (status == 204) return std::nullopt;
  if (status != 200) return std::unexpected("the update server answered with status " + std::to_string(status));
  Json answer = Json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return std::unexpected("the update server's answer is not JSON");

  UpdateOffer offer;
  offer.version = text_field(answer, "version");
  offer.current_version = std::string(current_version);
  offer.notes = text_field(answer, "notes");
  offer.date = text_field(answer, "pub_date");
  // A flat answer serves as its own platform entry. With "platforms", only url and signature come
  // from the entry; version, notes and date are read from the top level.
  const Json* platform = &answer;
  if (auto platforms = answer.find("platforms"); platforms != answer.end() && platforms->is_object()) {
    auto it = platforms->find(std::string(platform_key));
    if (it == platforms->end() || !it->is_object()) {
      return std::unexpected("the update server offers nothing for " + std::string(platform_key));
    }
    platform = &*it;
  }
  offer.url = text_field(*platform, "url");
  offer.signature = text_field(*platform, "signature");
  // Checked on its own, because is_newer_version would return false and a bad version would pass
  // for no update.
  if (!parse_version(offer.version)) return std::unexpected("the update server sent an invalid version");
  if (offer.url.empty() || offer.signature.empty()) {
    return std::unexpected("the update server's answer lacks the file address or its signature");
  }
  if (!is_newer_version(offer.version, current_version)) return std::nullopt;
  return offer;
}

std::expected<void, std::string> install_verified_update(std::span<const std::uint8_t> file,
                                                         std::string_view signature, std::string_view public_key,
                                                         const std::filesystem::path& target) {
  if (auto verified = verify_update_signature(file, signature, public_key); !verified) {
    return std::unexpected("update not installed: " + verified.error());
  }
  std::error_code ec;
  // The same folder keeps the rename within one file system; a target named app gets .app.update
  // beside it.
  const auto tmp = target.parent_path() / ("." + target.filename().string() + ".update");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Flushing first lets a failed write, such as on a full disk, show in the stream state tested
    // next.
    out.flush();
    if (!out) {
      std::filesystem::remove(tmp, ec);
      return std::unexpected("update not installed: could not write " + tmp.string());
    }
  }
  // The mode is set before the rename, because from then on the file can be started under its
  // final name.
  std::filesystem::permissions(tmp, std::filesystem::perms(0755), ec);
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return std::unexpected("update not installed: " + ec.message());
  }
  return {};
}

}  // namespace framework
