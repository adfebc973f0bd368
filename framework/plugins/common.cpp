/*
 * Shared helpers for the plugins: they read a call's arguments, map scope variables to folders,
 * open files within a scope and stream them. A file read passes from open_for_reading, which
 * yields a descriptor, to file_answer, which takes ownership of it.
 */
#include "framework/plugin.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace framework {

namespace {
// One level for the argument object around a value of the greatest depth.
std::string too_deep(const std::string& command) {
  return "the arguments of " + command + " are nested deeper than " + std::to_string(k_max_json_depth) + " levels";
}

std::string url_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two hex digits after the percent sign: "%41" becomes "A", while "%4" and
    // "%zz" stay as they are. The digit test also keeps stoi from throwing. A plus is not turned
    // into a space.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}
}  // namespace

std::expected<Json, std::string> call_args(const CommandCall& call) {
  if (const auto* json = std::get_if<Json>(&call.body)) {
    // A null body counts as no arguments, as does a missing header below.
    if (json->is_null()) return Json::object();
    if (!json->is_object()) return std::unexpected("the arguments of " + call.name + " are not an object");
    if (json_deeper_than(*json, k_max_json_depth + 1)) return std::unexpected(too_deep(call.name));  // before any copy
    return *json;
  }
  const auto* header = call.headers.find("zv-args");
  if (!header) return Json::object();
  // With exceptions off, bad JSON yields a discarded value, which the next test turns into an
  // error.
  Json args = Json::parse(url_decode(*header), nullptr, false);
  if (args.is_discarded() || !args.is_object())
    return std::unexpected("the arguments of " + call.name + " are not a JSON object");
  if (json_deeper_than(args, k_max_json_depth + 1)) return std::unexpected(too_deep(call.name));
  return args;
}

std::filesystem::path scope_folder(const PluginHost& host, std::string_view variable) {
  if (variable == "$HOME") return host.folder("home");
  if (variable == "$DESKTOP") return host.folder("desktop");
  if (variable == "$DOCUMENT") return host.folder("document");
  if (variable == "$DOWNLOAD") return host.folder("download");
  if (variable == "$AUDIO") return host.folder("audio");
  // An unknown variable gives an empty path.
  return {};
}

std::expected<UniqueFd, std::string> open_for_reading(const PluginHost& host, const Scope& scope, const std::string& window,
                                                     const std::string& path) {
  std::error_code ec;
  auto resolved = resolve_path(path, std::filesystem::current_path(ec));
  if (!resolved) return std::unexpected(resolved.error() + ": " + path);
  const PathScope confined_scope(scope.allow, scope.deny, [&host](std::string_view v) { return scope_folder(host, v); });
  auto confined = confined_scope.locate(*resolved, host.picked_files(window));
  if (!confined) return std::unexpected("forbidden path: " + path);
  // Errors then quote the path as the caller wrote it, not the resolved one.
  confined->shown = path;
  auto at = open_entry_parent(*confined);
  if (!at) return std::unexpected(at.error());
  return open_regular(*at, path, O_RDONLY);
}

std::expected<ByteAnswer, std::string> file_answer(UniqueFd fd, const std::string& shown) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected("failed to read " + shown);
  // Copies of the pull function share one descriptor and one offset, and the file stays open until
  // the last copy is gone.
  auto file = std::make_shared<UniqueFd>(std::move(fd));
  auto at = std::make_shared<std::uint64_t>(0);
  // The length is fixed here, so bytes appended later are not sent.
  const auto length = static_cast<std::uint64_t>(st.st_size);
  return ByteAnswer{.length = length,
                    .pull = [file, at, length, shown](std::span<std::uint8_t> dest) -> std::expected<std::size_t, std::string> {
                      // With 100 bytes and a 64-byte buffer, the pulls ask for 64, then 36, then
                      // return 0. A failed read leaves the offset where it was.
                      const auto left = length - *at;
                      if (left == 0) return 0;
                      auto n = read_held_part(file->get(), *at, dest.first(std::min<std::uint64_t>(dest.size(), left)), shown);
                      if (n) *at += *n;
                      return n;
                    }};
}

}  // namespace framework
