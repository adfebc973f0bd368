// Images for icons: pixels or encoded bytes arrive as the raw body (the size in "zv-args"), and the
// decoded image is held for the page until it closes it.
#include "framework/image.hpp"
#include "framework/plugin.hpp"

#include <fcntl.h>

namespace framework {
namespace {

using Result = std::expected<Json, std::string>;

// Last step of the three creating operations: an error from decoding passes through unchanged, and
// an image goes into the resource table under the window's label. The table's answer becomes the
// page's answer.
Result add(PluginHost& host, const std::string& window, std::expected<Image, std::string> image) {
  if (!image) return std::unexpected(image.error());
  return host.resources().add(window, std::make_shared<Image>(std::move(*image)));
}

// Bytes from the raw body, or from a "bytes"/"rgba" array of numbers in the argument object.
std::expected<Bytes, std::string> bytes_of(const CommandCall& call, const Json& args, const char* key) {
  // A raw body wins outright; the argument named by `key` is then not even looked at.
  if (const auto* raw = std::get_if<Bytes>(&call.body)) return *raw;
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return std::unexpected(std::string("missing ") + key + " argument");
  Bytes out;
  out.reserve(it->size());
  for (const auto& v : *it) {
    // The type test comes first because get<unsigned> would quietly convert -1 or 2.5 into some
    // number. One bad element, such as 256, refuses the whole array.
    if (!v.is_number_unsigned() || v.get<unsigned>() > 255) return std::unexpected(std::string(key) + " holds a value that is not a byte");
    out.push_back(static_cast<std::uint8_t>(v.get<unsigned>()));
  }
  return out;
}

// Runs on a pool thread. The creating operations return before the lookup; everything else needs a
// held image first, so an unknown operation without one answers "image not found", not the command
// error.
Result image_op(CommandCall& call, const std::string& op, const Json& args, PluginHost& host, const Scope& fs_scope) {
  const std::string& window = call.window_label;
  if (op == "new") {
    auto rgba = bytes_of(call, args, "rgba");
    if (!rgba) return std::unexpected(rgba.error());
    const auto width = args.value("width", 0), height = args.value("height", 0);
    return add(host, window, image_from_rgba(std::move(*rgba), width, height));
  }
  if (op == "from_bytes") {
    auto bytes = bytes_of(call, args, "bytes");
    if (!bytes) return std::unexpected(bytes.error());
    return add(host, window, image_from_bytes(*bytes));
  }
  if (op == "from_path") {
    auto it = args.find("path");
    if (it == args.end() || !it->is_string()) return std::unexpected("missing path argument");
    // The scope is applied as the file is opened, and the bytes are then read from that same
    // descriptor, so the path is not looked up a second time.
    auto fd = open_for_reading(host, fs_scope, window, *it);
    if (!fd) return std::unexpected(fd.error());
    auto bytes = read_all(fd->get());
    if (!bytes) return std::unexpected(bytes.error());
    // Only a view of `bytes` is passed, so that buffer has to stay alive until the decoder
    // returns.
    return add(host, window, image_from_bytes({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}));
  }
  auto image = host.resources().get<Image>(args.value("rid", -1), window);
  if (!image) return std::unexpected("image not found");
  if (op == "size") return Json{{"width", image->width}, {"height", image->height}};
  if (op == "rgba") {
    // The pixels go out through the responder instead of the Json result; the empty Json returned
    // next tells handle_image only that nothing failed.
    call.responder->resolve_bytes(ByteAnswer::of(image->rgba));
    return Json();  // answered
  }
  return std::unexpected(command_not_found(call.name));
}

}  // namespace

bool handle_image(CommandCall& call, const Admission& admission, PluginHost& host, const Scope& fs_scope) {
  auto args = call_args(call);
  if (!args) {
    call.responder->reject(args.error());
    return true;
  }
  // Decoding a file or large bytes blocks: off the calling thread.
  auto responder = call.responder;
  // `call` is moved into the task, so nothing after this may use it, and the failure callback
  // needs the responder copied beforehand. The operation and scope are captured by value because
  // the task can outlast this function; `host` is held by reference and must outlive the task.
  host.app().pool().spawn(
      [call = std::move(call), op = admission.operation, args = std::move(*args), &host, fs_scope]() mutable {
        auto result = image_op(call, op, args, host, fs_scope);
        if (result) call.responder->resolve(std::move(*result));
        else call.responder->reject(result.error());
      },
      [responder](std::string why) { responder->reject(std::move(why)); });
  return true;
}

}  // namespace framework
