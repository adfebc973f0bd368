#include "framework/plugin.hpp"

#include "framework/plugins/base64.hpp"

namespace framework {

namespace {
// One level for the argument object around a value of the greatest depth.
std::string too_deep(const std::string& command) {
  return "the arguments of " + command + " are nested deeper than " + std::to_string(k_max_json_depth) + " levels";
}

std::string url_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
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
    if (json->is_null()) return Json::object();
    if (!json->is_object()) return std::unexpected("the arguments of " + call.name + " are not an object");
    if (json_deeper_than(*json, k_max_json_depth + 1)) return std::unexpected(too_deep(call.name));  // before any copy
    return *json;
  }
  const auto* header = call.headers.find("zv-args");
  if (!header) return Json::object();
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
  return {};
}

std::string base64_encode(std::span<const std::uint8_t> data) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += k[v >> 18], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += k[v & 63];
  }
  if (i + 1 == data.size()) {
    const unsigned v = data[i] << 16;
    out += k[v >> 18], out += k[(v >> 12) & 63], out += "==";
  } else if (i + 2 == data.size()) {
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += k[v >> 18], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += '=';
  }
  return out;
}

}  // namespace framework
