#include "framework/media_server.hpp"
#include "framework/assets.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace framework {

RangeAnswer byte_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view unit = "bytes=";
  if (!header.starts_with(unit) || header.find(',') != std::string_view::npos) return {};
  const auto spec = header.substr(unit.size());
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  auto number = [](std::string_view s) -> std::optional<std::uint64_t> {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
  };
  const auto from = spec.substr(0, dash);
  const auto to = spec.substr(dash + 1);
  if (from.empty()) {  // the last `to` bytes
    const auto suffix = number(to);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return {.satisfiable = false};
    return {.range = ByteRange{.first = size - std::min(*suffix, size), .last = size - 1}};
  }
  const auto first = number(from);
  const auto last = to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(to);
  if (!first || !last || *last < *first) return {};
  if (*first >= size) return {.satisfiable = false};
  return {.range = ByteRange{.first = *first, .last = std::min(*last, size - 1)}};
}

std::string with_media_source(std::string policy, std::string_view origin) {
  const auto at = policy.find("media-src ");
  if (at == std::string::npos || origin.empty()) return policy;
  const auto end = policy.find(';', at);
  policy.insert(end == std::string::npos ? policy.size() : end, " " + std::string(origin));
  return policy;
}

namespace {

constexpr std::string_view k_media_path = "/media/";
// Read per write to the socket: the player asks for what it plays, never for the whole file.
constexpr std::size_t k_piece = 256 * 1024;

struct Published {
  std::string window;
  ConfinedPath path;
  std::string type;
};

// One answer's file, read piece by piece as the socket takes it.
struct Stream {
  UniqueFd fd;
  std::uint64_t offset = 0;
  std::uint64_t left = 0;
  std::string shown;
};

class MediaServer {
 public:
  // Runs on the server's own thread from here on; an error when it could not listen.
  static std::expected<MediaServer*, std::string> start() {
    auto* self = new MediaServer();
    std::promise<std::string> listening;
    auto result = listening.get_future();
    std::thread([self, &listening] { self->run(listening); }).detach();
    std::string error = result.get();
    if (!error.empty()) return std::unexpected(error);  // `self` stays: a failure happens once
    return self;
  }

  std::string origin;

  std::string publish(const std::string& window, ConfinedPath path) {
    std::array<unsigned char, 32> raw{};
    for (std::size_t got = 0; got < raw.size();) {
      const auto n = getrandom(raw.data() + got, raw.size() - got, 0);
      if (n > 0) got += static_cast<std::size_t>(n);
    }
    std::string token;
    for (unsigned char c : raw) {
      token += "0123456789abcdef"[c >> 4];
      token += "0123456789abcdef"[c & 15];
    }
    std::string type(mime_type_for(path.parts.empty() ? std::string_view() : std::string_view(path.parts.back())));
    std::lock_guard lock(mutex_);
    published_[token] = {.window = window, .path = std::move(path), .type = std::move(type)};
    return origin + std::string(k_media_path) + token;
  }

  void forget(const std::string& window) {
    std::lock_guard lock(mutex_);
    std::erase_if(published_, [&](const auto& entry) { return entry.second.window == window; });
  }

 private:
  void run(std::promise<std::string>& listening) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    SoupServer* server = soup_server_new(nullptr, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      listening.set_value(std::string("the media server could not listen on loopback: ") + error->message);
      g_error_free(error);
      g_object_unref(server);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
      return;
    }
    GSList* uris = soup_server_get_uris(server);
    const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    host_ = "127.0.0.1:" + std::to_string(port);
    origin = "http://" + host_;
    soup_server_add_handler(server, k_media_path.data(), &MediaServer::answer, this, nullptr);
    listening.set_value({});
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    g_main_loop_run(loop);  // for the life of the program
  }

  static void answer(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer user) {
    auto& self = *static_cast<MediaServer*>(user);
    const std::string_view method = soup_server_message_get_method(msg);
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    if (method != "GET" && method != "HEAD") return soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    // A page elsewhere that rebinds a name of its own to loopback still names its own host.
    const char* host = soup_message_headers_get_one(in, "Host");
    if (!host || self.host_ != host) return soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);

    std::optional<Published> entry;
    {
      std::lock_guard lock(self.mutex_);
      if (auto it = self.published_.find(std::string(std::string_view(path).substr(k_media_path.size()))); it != self.published_.end())
        entry = it->second;
    }
    if (!entry) return soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    auto at = open_entry_parent(entry->path);
    auto fd = at ? open_regular(*at, entry->path.shown, O_RDONLY) : std::unexpected(at.error());
    struct stat st {};
    if (!fd || ::fstat(fd->get(), &st) != 0) return soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    const auto size = static_cast<std::uint64_t>(st.st_size);

    soup_message_headers_replace(out, "Accept-Ranges", "bytes");
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    const char* range_header = soup_message_headers_get_one(in, "Range");
    const auto asked = byte_range(range_header ? range_header : "", size);
    if (!asked.satisfiable) {
      soup_message_headers_replace(out, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
      return soup_server_message_set_status(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
    }
    const ByteRange range = asked.range.value_or(ByteRange{.first = 0, .last = size == 0 ? 0 : size - 1});
    const std::uint64_t length = size == 0 ? 0 : range.last - range.first + 1;
    if (asked.range) {
      const auto content_range = "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size);
      soup_message_headers_replace(out, "Content-Range", content_range.c_str());
    }
    soup_message_headers_replace(out, "Content-Type", entry->type.c_str());
    soup_message_headers_set_content_length(out, static_cast<goffset>(length));
    soup_server_message_set_status(msg, asked.range ? SOUP_STATUS_PARTIAL_CONTENT : SOUP_STATUS_OK, nullptr);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    if (method == "HEAD" || length == 0) return soup_message_body_complete(body);

    soup_message_body_set_accumulate(body, FALSE);
    auto* stream = new Stream{.fd = std::move(*fd), .offset = range.first, .left = length, .shown = entry->path.shown};
    g_signal_connect_data(msg, "wrote-chunk", G_CALLBACK(&MediaServer::next_piece), stream,
                          [](gpointer s, GClosure*) { delete static_cast<Stream*>(s); }, GConnectFlags(0));
    next_piece(msg, stream);
  }

  static void next_piece(SoupServerMessage* msg, gpointer user) {
    auto& s = *static_cast<Stream*>(user);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    if (s.left == 0) return soup_message_body_complete(body);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(s.left, k_piece));
    auto* piece = static_cast<std::uint8_t*>(g_malloc(n));
    if (auto read = read_held_part(s.fd.get(), s.offset, {piece, n}, s.shown); !read) {
      g_free(piece);
      // The length is promised already: the player must see a broken answer, never a short one.
      g_message("a media answer ended early: %s", read.error().c_str());
      s.left = 0;
      if (GIOStream* connection = soup_server_message_steal_connection(msg)) {
        g_io_stream_close(connection, nullptr, nullptr);
        g_object_unref(connection);
      }
      return;
    }
    soup_message_body_append_take(body, piece, n);
    s.offset += n;
    s.left -= n;
  }

  std::string host_;  // "127.0.0.1:<port>", set before the first request
  std::mutex mutex_;  // guards published_
  std::map<std::string, Published> published_;
};

std::expected<MediaServer*, std::string>& media_server() {
  static std::expected<MediaServer*, std::string> server = MediaServer::start();
  return server;
}

}  // namespace

std::expected<std::string, std::string> media_origin() {
  const auto& server = media_server();
  if (!server) return std::unexpected(server.error());
  return (*server)->origin;
}

std::expected<std::string, std::string> publish_media(const std::string& window, ConfinedPath path) {
  auto& server = media_server();
  if (!server) return std::unexpected(server.error());
  return (*server)->publish(window, std::move(path));
}

void forget_media(const std::string& window) {
  if (auto& server = media_server()) (*server)->forget(window);
}

}  // namespace framework
