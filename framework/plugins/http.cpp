// Web requests through libcurl, bounded by the allow-list: the first URL and every redirect
// target are parsed and matched; the response body streams to the page chunk by chunk, as bytes.
// A large request body streams the other way: the page hands it over in pieces while it is being
// sent, or names the files it holds by path, and they are read from disk as libcurl sends them,
// so neither side ever holds them whole. The commands that make, feed and read a request live
// here; its transfer through libcurl is in http_transfer.cpp.
#include "framework/op_table.hpp"
#include "framework/plugins/http_request.hpp"

#include <cstring>

#include <sys/stat.h>

namespace framework {

using namespace http_plugin;

namespace {

std::mutex g_limits_mutex;
HttpLimits g_limits;  // guarded by g_limits_mutex

HttpLimits limits() {
  std::lock_guard lock(g_limits_mutex);
  return g_limits;
}

// The parts of a body as the page lists them: {"bytes": n} takes the next n bytes of the call's raw
// body, {"path", "offset", "length"} a range of a file (to its end without a length). Each file
// is opened now, within the window's file reads, so a path the window may not read is refused
// before anything is sent.
std::expected<std::vector<BodyPart>, std::string> body_parts(const Json& list, std::size_t raw_size, const PluginHost& host,
                                                             const std::string& window) {
  if (!list.is_array()) return std::unexpected("invalid body_parts");
  const auto is_count = [](const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); };
  std::vector<BodyPart> parts;
  std::uint64_t inline_at = 0;
  for (const auto& item : list) {
    if (!item.is_object()) return std::unexpected("invalid body part");
    if (item.contains("bytes")) {
      if (!is_count(item["bytes"])) return std::unexpected("invalid body part");
      const auto length = item["bytes"].get<std::uint64_t>();
      if (length > raw_size - inline_at) return std::unexpected("the body parts ask for more bytes than the call holds");
      parts.push_back({.offset = inline_at, .length = length});
      inline_at += length;
      continue;
    }
    if (!item.contains("path") || !item["path"].is_string()) return std::unexpected("invalid body part");
    const std::string path = item["path"];
    for (const char* key : {"offset", "length"})
      if (item.contains(key) && !is_count(item[key])) return std::unexpected(std::string("invalid ") + key + " of the body part " + path);
    auto fd = open_for_reading(host, host.read_scope(window), window, path);
    if (!fd) return std::unexpected(fd.error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return std::unexpected("failed to read " + path + ": " + std::strerror(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto offset = item.value("offset", std::uint64_t{0});
    if (offset > size) return std::unexpected(path + " is shorter than the part asked of it");
    const auto length = item.contains("length") ? item["length"].get<std::uint64_t>() : size - offset;
    if (length > size - offset) return std::unexpected(path + " is shorter than the part asked of it");
    parts.push_back({.file = std::make_shared<UniqueFd>(std::move(*fd)), .shown = path, .offset = offset, .length = length});
  }
  if (inline_at != raw_size) return std::unexpected("the body parts leave bytes of the call unsent");
  return parts;
}

}  // namespace

void set_http_limits(HttpLimits given) {
  std::lock_guard lock(g_limits_mutex);
  g_limits = given;
}

namespace {

// One call of a web-request operation. `r`: the request it names (for all but the one that makes
// a request).
struct HttpCall {
  CommandCall& call;
  const Admission& admission;
  PluginHost& host;
  const Json& args;
  std::shared_ptr<Request> r;
};
// Every operation answers the call itself, now or once the transfer has got that far.
using HttpOp = void (*)(HttpCall& c);

// A request the page fills in and sends later; the URL is checked against the scope now.
void fetch(HttpCall& c) {
  const auto& args = c.args;
  auto& responder = *c.call.responder;
  const std::string raw_url = args.value("url", "");
  auto url = parse_url(raw_url);
  if (!url) return responder.reject("invalid url " + raw_url + ": " + url.error());
  if (url->scheme != "http" && url->scheme != "https") return responder.reject("unsupported scheme of url " + raw_url);
  if (!url_in_scope(*url, c.admission.scope.allow, c.admission.scope.deny))
    return responder.reject("url not allowed on the configured scope: " + raw_url);
  auto r = std::make_shared<Request>();
  r->method = args.value("method", "GET");
  r->url = url->normalized();
  r->scope = c.admission.scope;
  r->limits = limits();
  r->has_body = args.value("has_body", false);
  if (args.contains("body_length")) {
    const auto& length = args["body_length"];
    if (!length.is_number_unsigned() && !(length.is_number_integer() && length.get<std::int64_t>() >= 0))
      return responder.reject("invalid body_length");
    r->streamed = r->has_body;
    r->body_length = length.get<curl_off_t>();
  }
  if (args.contains("headers") && args["headers"].is_array()) {
    for (const auto& h : args["headers"]) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string()) continue;
      const std::string k = h[0], v = h[1];
      if (k.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
        return responder.reject("invalid header " + k);
      r->headers.emplace_back(k, v);
    }
  }
  if (auto* bytes = std::get_if<Bytes>(&c.call.body)) r->body = std::move(*bytes);
  if (args.contains("body_parts")) {
    auto parts = body_parts(args["body_parts"], r->body.size(), c.host, c.call.window_label);
    if (!parts) return responder.reject(parts.error());
    r->parts = std::move(*parts);
    r->has_body = true;
    r->streamed = false;
  }
  responder.resolve(c.host.resources().add(c.call.window_label, r));
}

void cancel(HttpCall& c) {
  std::lock_guard lock(c.r->mutex);
  c.r->cancelled = true;
  close_body(*c.r);
  c.r->changed.notify_all();
  c.call.responder->resolve(Json());
}

// The page wants no more of the response's body.
void cancel_body(HttpCall& c) {
  std::lock_guard lock(c.r->mutex);
  c.r->body_cancelled = true;
  c.r->changed.notify_all();
  c.call.responder->resolve(Json());
}

// Answers true while more of the body is wanted, false once none is taken any more.
void write_body(HttpCall& c) {
  auto& r = *c.r;
  auto& responder = *c.call.responder;
  auto* piece = std::get_if<Bytes>(&c.call.body);
  if (!piece) return responder.reject("fetch_write_body takes the piece as raw bytes");
  std::lock_guard lock(r.mutex);
  if (!r.streamed) return responder.reject("the request has no streamed body");
  if (r.waiting_writer) return responder.reject("the previous piece is still waiting");
  if (r.body_closed) return responder.resolve(false);
  if (r.written_bytes + static_cast<curl_off_t>(piece->size()) > r.body_length)
    return responder.reject("the request body is longer than its declared length");
  r.written_bytes += static_cast<curl_off_t>(piece->size());
  r.queued_bytes += piece->size();
  if (!piece->empty()) r.pieces.push_back(std::move(*piece));
  r.waiting_writer = c.call.responder;
  release_writer(r);
  r.changed.notify_all();
}

// Answered with the response's head once it has come.
void send(HttpCall& c) {
  auto r = c.r;
  {
    std::lock_guard lock(r->mutex);
    if (r->started) return c.call.responder->reject("the request was already sent");
    r->started = true;
  }
  c.host.app().pool().spawn([r] { transfer(r); }, [r](std::string why) { finish(*r, std::move(why)); });
  auto responder = c.call.responder;
  c.host.app().pool().spawn([r, responder] {
    std::unique_lock lock(r->mutex);
    r->changed.wait(lock, [&] { return r->head_ready || r->done; });
    if (r->head_ready) responder->resolve(r->head);
    else responder->reject(r->error);
  });
}

void read_body(HttpCall& c) {
  auto r = c.r;
  auto responder = c.call.responder;
  c.host.app().pool().spawn([r, responder] {
    std::unique_lock lock(r->mutex);
    r->changed.wait(lock, [&] { return !r->chunks.empty() || r->done || r->body_cancelled; });
    // Hand over what has arrived, up to about 4 MiB per answer; an empty answer is the end.
    Bytes data;
    while (!r->chunks.empty() && data.size() < (4u << 20)) {
      data.insert(data.end(), r->chunks.front().begin(), r->chunks.front().end());
      r->chunks.pop_front();
    }
    if (data.empty() && !r->error.empty() && !r->body_cancelled) return responder->reject(r->error);
    responder->resolve_bytes(ByteAnswer::of(std::move(data)));
  });
}

// The operations on a request the page holds.
constexpr Op<HttpOp> k_request_ops[] = {
    {"fetch_cancel", cancel},
    {"fetch_cancel_body", cancel_body},
    {"fetch_write_body", write_body},
    {"fetch_send", send},
    {"fetch_read_body", read_body},
};

}  // namespace

bool handle_http(CommandCall& call, const Admission& admission, PluginHost& host) {
  const auto& op = admission.operation;
  auto args_or = call_args(call);
  if (!args_or) return call.responder->reject(args_or.error()), true;
  HttpCall c{.call = call, .admission = admission, .host = host, .args = *args_or};
  if (op == "fetch") return fetch(c), true;

  c.r = host.resources().get<Request>(c.args.value("rid", -1), call.window_label);
  if (!c.r) return call.responder->reject("request not found"), true;
  const HttpOp* handler = find_op(k_request_ops, op);
  if (!handler) return false;
  (*handler)(c);
  return true;
}

}  // namespace framework
