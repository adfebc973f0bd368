#include "framework/media_server.hpp"
#include "framework/assets.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

std::chrono::milliseconds media_time_limit(MediaStage stage, std::size_t open, const MediaLimits& limits) {
  if (stage == MediaStage::answer) return limits.stalled;
  constexpr auto half = static_cast<long>(k_media_connections / 2);
  const auto free = static_cast<long>(k_media_connections - std::min(open, k_media_connections));
  if (free >= half) return limits.head;
  return std::max(limits.head / 10, limits.head * free / half);
}

std::optional<std::size_t> media_to_evict(std::span<const MediaPlace> open, std::chrono::steady_clock::time_point now) {
  const auto idle_longest = [&](MediaStage stage, bool idle_only) -> std::optional<std::size_t> {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (open[i].stage != stage || (idle_only && now - open[i].progressed < k_media_idle)) continue;
      if (!found || open[i].progressed < open[*found].progressed) found = i;
    }
    return found;
  };
  if (auto head = idle_longest(MediaStage::head, true)) return head;
  if (auto answer = idle_longest(MediaStage::answer, true)) return answer;
  // Only readers: the slowest of them, so a new request is still taken.
  if (std::ranges::none_of(open, [](const MediaPlace& p) { return p.stage == MediaStage::head; }))
    return idle_longest(MediaStage::answer, false);
  return std::nullopt;
}

std::string with_media_source(std::string policy, std::string_view origin) {
  const auto at = policy.find("media-src ");
  if (at == std::string::npos || origin.empty()) return policy;
  const auto end = policy.find(';', at);
  policy.insert(end == std::string::npos ? policy.size() : end, " " + std::string(origin));
  return policy;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view k_media_path = "/media/";
// Read per write to the socket: the player asks for what it plays, never for the whole file.
constexpr std::size_t k_piece = 256 * 1024;
// A player's request head is a few hundred bytes.
constexpr std::size_t k_max_head = 16 * 1024;
// How soon a listener that found no descriptor free tries again.
constexpr auto k_accept_retry = std::chrono::milliseconds(250);

std::atomic<std::chrono::milliseconds::rep> g_head_ms{MediaLimits{}.head.count()};
std::atomic<std::chrono::milliseconds::rep> g_stalled_ms{MediaLimits{}.stalled.count()};

struct Published {
  std::string window;
  ConfinedPath path;
  std::string type;
};

// What a request asks, from its head.
struct Request {
  std::string method, target, host, range;
  bool has_body = false;
};

// Just past the blank line that ends a head, looked for from `from` on; npos while none came. A
// line may end in LF alone, which HTTP/1.1 lets a recipient read as a line's end.
std::size_t head_end(std::string_view in, std::size_t from) {
  for (auto lf = in.find('\n', from); lf != std::string_view::npos; lf = in.find('\n', lf + 1)) {
    if (lf >= 1 && in[lf - 1] == '\n') return lf + 1;
    if (lf >= 2 && in[lf - 1] == '\r' && in[lf - 2] == '\n') return lf + 1;
  }
  return std::string_view::npos;
}

// False for framing that HTTP/1.1 has a server refuse and the head parser passes over: a field
// line with no colon, whitespace in a field's name or before its colon, more than one Host.
bool fields_well_framed(std::string_view head) {
  std::size_t hosts = 0;
  for (auto start = head.find('\n'); start != std::string_view::npos;) {
    const auto end = head.find('\n', ++start);
    if (end == std::string_view::npos) break;
    auto line = head.substr(start, end - start);
    start = end;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') continue;  // folded onto the line before: the parser's to judge
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || line.substr(0, colon).find_first_of(" \t") != std::string_view::npos)
      return false;
    if (colon == 4 && g_ascii_strncasecmp(line.data(), "host", 4) == 0) ++hosts;
  }
  return hosts <= 1;
}

// The head (through its blank line) read, or the status that refuses it.
std::expected<Request, unsigned> read_request(std::string_view head) {
  if (!fields_well_framed(head)) return std::unexpected(SOUP_STATUS_BAD_REQUEST);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
  char* method = nullptr;
  char* target = nullptr;
  SoupHTTPVersion version{};
  const unsigned status =
      soup_headers_parse_request(head.data(), static_cast<int>(head.size()), headers, &method, &target, &version);
  std::expected<Request, unsigned> out = std::unexpected(status);
  if (status == SOUP_STATUS_OK) {
    auto text = [&](const char* name) {
      const char* value = soup_message_headers_get_one(headers, name);
      return value ? std::string(value) : std::string();
    };
    const std::string length = text("Content-Length");
    out = Request{.method = method,
                  .target = target,
                  .host = text("Host"),
                  .range = text("Range"),
                  .has_body = !text("Transfer-Encoding").empty() || (!length.empty() && length != "0")};
  }
  g_free(method);
  g_free(target);
  soup_message_headers_unref(headers);
  return out;
}

// One answer's file, read piece by piece as the socket takes it.
struct Stream {
  UniqueFd fd;
  std::uint64_t offset = 0;
  std::uint64_t left = 0;
  std::string shown;
};

struct Answer {
  std::string head;
  std::optional<Stream> body;
};

using Fields = std::vector<std::pair<std::string_view, std::string>>;

Answer answer_with(unsigned status, const Fields& fields = {}, std::uint64_t length = 0) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(status) + "\r\n";
  for (const auto& [name, value] : fields) head.append(name).append(": ").append(value).append("\r\n");
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  // Every answer: the connection ends with it, and whatever it carries is never run as a page.
  head += "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
          "Content-Security-Policy: sandbox\r\n\r\n";
  return {.head = std::move(head)};
}

struct Connection {
  UniqueFd socket;
  Clock::time_point opened;
  MediaPlace place;
  std::string in;         // the request head so far
  std::string out;        // still to be written: the answer's head, then the piece read last
  std::size_t written = 0;
  std::optional<Stream> body;

  bool answering() const { return place.stage == MediaStage::answer; }
  // When it is closed unless it moves on, with `open` places taken.
  Clock::time_point deadline(std::size_t open, const MediaLimits& limits) const {
    return (answering() ? place.progressed : opened) + media_time_limit(place.stage, open, limits);
  }
};

// `media_to_evict` over the server's connections.
std::optional<std::size_t> place_to_free(const std::vector<std::unique_ptr<Connection>>& connections, Clock::time_point now) {
  std::vector<MediaPlace> places;
  places.reserve(connections.size());
  for (const auto& c : connections) places.push_back(c->place);
  return media_to_evict(places, now);
}

class MediaServer {
 public:
  // Listens on loopback and serves on a thread of its own from then on.
  static std::expected<MediaServer*, std::string> start() {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    socklen_t size = sizeof address;
    if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return std::unexpected(std::string("the media server could not listen on loopback: ") + std::strerror(errno));
    auto* self = new MediaServer();  // for the life of the program
    self->listener_ = std::move(listener);
    self->host_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    self->origin = "http://" + self->host_;
    std::thread([self] { self->serve(); }).detach();
    return self;
  }

  std::string origin;

  std::expected<std::string, std::string> publish(const std::string& window, ConfinedPath path) {
    const std::string_view type = mime_type_for(path.parts.empty() ? std::string_view() : std::string_view(path.parts.back()));
    if (!type.starts_with("audio/")) return std::unexpected(path.shown + " is not an audio file");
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
    std::lock_guard lock(mutex_);
    published_[token] = {.window = window, .path = std::move(path), .type = std::string(type)};
    return origin + std::string(k_media_path) + token;
  }

  void forget(const std::string& window) {
    std::lock_guard lock(mutex_);
    std::erase_if(published_, [&](const auto& entry) { return entry.second.window == window; });
  }

 private:
  // The server's thread, for the life of the program. Each turn moves every ready connection on by
  // one read or one write, so no client is served at the others' expense.
  void serve() {
    std::vector<std::unique_ptr<Connection>> connections;
    std::optional<Clock::time_point> accept_again;  // set while no descriptor was left for one
    std::vector<pollfd> polled;
    bool poll_failed = false;  // warned once until a wait works again
    for (;;) {
      const auto now = Clock::now();
      if (accept_again && now >= *accept_again) accept_again.reset();
      const MediaLimits limits{.head = std::chrono::milliseconds(g_head_ms.load()),
                               .stalled = std::chrono::milliseconds(g_stalled_ms.load())};
      const std::size_t open = connections.size();
      auto wake = accept_again.value_or(Clock::time_point::max());
      // At the cap with no connection idle, newcomers wait in the queue until one is.
      const bool full = open >= k_media_connections;
      const bool room = !full || place_to_free(connections, now);
      polled.assign(1, pollfd{.fd = accept_again || !room ? -1 : listener_.get(), .events = POLLIN, .revents = 0});
      for (const auto& c : connections) {
        polled.push_back({.fd = c->socket.get(), .events = static_cast<short>(c->answering() ? POLLOUT : POLLIN), .revents = 0});
        wake = std::min(wake, c->deadline(open, limits));
        if (!room) wake = std::min(wake, c->place.progressed + k_media_idle);
      }
      int timeout = -1;
      if (wake != Clock::time_point::max())
        timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
            0, std::chrono::ceil<std::chrono::milliseconds>(wake - now).count()));
      if (::poll(polled.data(), polled.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        if (!std::exchange(poll_failed, true))
          g_warning("the media server could not wait for its connections: %s", std::strerror(errno));
        std::this_thread::sleep_for(k_accept_retry);  // rather than try again at once, for ever
        continue;
      }
      poll_failed = false;
      const auto at = Clock::now();
      for (std::size_t i = 0; i < connections.size(); ++i) {
        auto& c = *connections[i];
        bool alive = true;
        if (polled[i + 1].revents != 0) alive = c.answering() ? write_some(c, at) : read_some(c, at);
        if (alive && at >= c.deadline(open, limits)) alive = false;
        if (!alive) connections[i].reset();
      }
      std::erase(connections, nullptr);
      if (polled[0].revents & POLLIN) accept_some(connections, accept_again);
    }
  }

  // At the cap a new connection takes the place of the one `media_to_evict` names, if any.
  void accept_some(std::vector<std::unique_ptr<Connection>>& connections, std::optional<Clock::time_point>& accept_again) {
    for (std::size_t taken = 0; taken < k_media_connections; ++taken) {
      std::optional<std::size_t> evicted;
      if (connections.size() >= k_media_connections && !(evicted = place_to_free(connections, Clock::now()))) return;
      const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        short_of_descriptors_ = false;
        if (evicted) connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(*evicted));
        const auto now = Clock::now();
        auto& c = *connections.emplace_back(std::make_unique<Connection>(
            Connection{.socket = UniqueFd(fd), .opened = now, .place = {.stage = MediaStage::head, .progressed = now}}));
        // A player's head has mostly come by the time it is taken, so it is answered at once.
        if (!read_some(c, now)) connections.pop_back();
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // No descriptor (or memory) for it now: the connection waits in the queue, and the
      // listener goes on once the program has closed some.
      if (!short_of_descriptors_)
        g_message("the media server could not take a connection (%s); it tries again shortly", std::strerror(errno));
      short_of_descriptors_ = true;
      accept_again = Clock::now() + k_accept_retry;
      return;
    }
  }

  // One read of the head; false when the connection is to be closed: the peer left, or its head
  // was refused.
  bool read_some(Connection& c, Clock::time_point at) {
    char buffer[k_max_head + 1];
    ssize_t n = 0;
    do n = ::recv(c.socket.get(), buffer, k_max_head + 1 - c.in.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    const std::size_t from = c.in.size();
    c.in.append(buffer, static_cast<std::size_t>(n));
    c.place.progressed = at;
    if (const auto end = head_end(c.in, from); end != std::string::npos) {
      begin_answer(c, answer(std::string_view(c.in).substr(0, end)), at);
      return write_some(c, at);
    }
    if (c.in.size() > k_max_head) {
      begin_answer(c, answer_with(SOUP_STATUS_BAD_REQUEST), at);
      return write_some(c, at);
    }
    return true;
  }

  static void begin_answer(Connection& c, Answer a, Clock::time_point at) {
    c.place = {.stage = MediaStage::answer, .progressed = at};
    c.in.clear();
    c.out = std::move(a.head);
    c.body = std::move(a.body);
  }

  // One write of the answer; false once it is all written, or when it cannot go on.
  static bool write_some(Connection& c, Clock::time_point at) {
    const auto all_written = [&] { return c.written == c.out.size() && (!c.body || c.body->left == 0); };
    if (all_written()) return false;
    if (c.written == c.out.size() && !next_piece(c)) return false;
    ssize_t n = 0;
    do n = ::send(c.socket.get(), c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    c.written += static_cast<std::size_t>(n);
    if (n > 0) c.place.progressed = at;
    return !all_written();
  }

  // Only what was read is sent. The length is promised already: a file that ends early breaks
  // the answer off, so the player sees a broken answer, never a short or a padded one.
  static bool next_piece(Connection& c) {
    auto& s = *c.body;
    c.out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(s.left, k_piece)));
    const auto read = read_held_part(s.fd.get(), s.offset, {reinterpret_cast<std::uint8_t*>(c.out.data()), c.out.size()}, s.shown);
    if (!read) {
      g_message("a media answer ended early: %s", read.error().c_str());
      return false;
    }
    c.out.resize(*read);
    c.written = 0;
    s.offset += *read;
    s.left -= *read;
    return true;
  }

  Answer answer(std::string_view head) {
    auto request = read_request(head);
    if (!request) return answer_with(request.error());
    // The body is never read: nothing here takes one.
    if (request->has_body) return answer_with(SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE);
    const std::string_view method = request->method;
    if (method != "GET" && method != "HEAD") return answer_with(SOUP_STATUS_METHOD_NOT_ALLOWED, {{"Allow", "GET, HEAD"}});
    // A page elsewhere that rebinds a name of its own to loopback still names its own host.
    if (request->host != host_) return answer_with(SOUP_STATUS_FORBIDDEN);

    std::string_view path = request->target;
    path = path.substr(0, path.find('?'));
    std::optional<Published> entry;
    if (path.starts_with(k_media_path)) {
      std::lock_guard lock(mutex_);
      if (auto it = published_.find(std::string(path.substr(k_media_path.size()))); it != published_.end()) entry = it->second;
    }
    if (!entry) return answer_with(SOUP_STATUS_NOT_FOUND);
    auto at = open_entry_parent(entry->path);
    auto fd = at ? open_regular(*at, entry->path.shown, O_RDONLY) : std::unexpected(at.error());
    struct stat st {};
    if (!fd || ::fstat(fd->get(), &st) != 0) return answer_with(SOUP_STATUS_NOT_FOUND);
    const auto size = static_cast<std::uint64_t>(st.st_size);

    Fields fields{{"Accept-Ranges", "bytes"}};
    const auto asked = byte_range(request->range, size);
    if (!asked.satisfiable) {
      fields.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return answer_with(SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, fields);
    }
    const ByteRange range = asked.range.value_or(ByteRange{.first = 0, .last = size == 0 ? 0 : size - 1});
    const std::uint64_t length = size == 0 ? 0 : range.last - range.first + 1;
    if (asked.range)
      fields.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                               std::to_string(size));
    fields.emplace_back("Content-Type", entry->type);
    Answer out = answer_with(asked.range ? SOUP_STATUS_PARTIAL_CONTENT : SOUP_STATUS_OK, fields, length);
    if (method == "GET" && length > 0)
      out.body = Stream{.fd = std::move(*fd), .offset = range.first, .left = length, .shown = entry->path.shown};
    return out;
  }

  UniqueFd listener_;
  std::string host_;                  // "127.0.0.1:<port>", set before the thread starts
  bool short_of_descriptors_ = false;  // the server's thread only
  std::mutex mutex_;                  // guards published_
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

void set_media_limits(const MediaLimits& limits) {
  g_head_ms.store(limits.head.count());
  g_stalled_ms.store(limits.stalled.count());
}

void forget_media(const std::string& window) {
  if (auto& server = media_server()) (*server)->forget(window);
}

}  // namespace framework
