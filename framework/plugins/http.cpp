// Web requests through libcurl, bounded by the allow-list: the first URL and every redirect
// target are parsed and matched; the response body streams to the page chunk by chunk, as bytes.
// A large request body streams the other way: the page hands it over in pieces while it is being
// sent, or names the files it holds by path, and they are read from disk as libcurl sends them,
// so neither side ever holds them whole.
#include "framework/plugin.hpp"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>

#include <sys/stat.h>

namespace framework {
namespace {

// A piece of a body given by parts: `length` bytes of the call's own raw body from `offset`, or
// of a file opened when the request was made.
struct BodyPart {
  std::shared_ptr<UniqueFd> file;  // null: from the raw body
  std::string shown;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Request {
  // Set once at creation; read by the transfer thread.
  std::string method;
  std::string url;  // normalized
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
  bool has_body = false;
  // A body of parts (`body` holds their inline bytes), read in order while it is sent.
  std::vector<BodyPart> parts;
  // The transfer thread's place in `parts`, back at the start for each attempt.
  std::size_t part_index = 0;
  std::uint64_t part_at = 0;
  // A body of `body_length` bytes that arrives in pieces (fetch_write_body) while it is sent.
  bool streamed = false;
  curl_off_t body_length = 0;
  Scope scope;
  HttpLimits limits;

  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  bool started = false;
  bool cancelled = false;
  bool body_cancelled = false;
  bool head_ready = false;
  bool done = false;
  std::string error;
  std::string body_error;  // why reading the body's parts stopped the request
  Json head;
  std::deque<std::string> chunks;
  // Pieces of a streamed body not yet taken by libcurl; the front one from `piece_offset`.
  std::deque<Bytes> pieces;
  std::size_t piece_offset = 0;
  std::size_t queued_bytes = 0;
  curl_off_t written_bytes = 0;  // all the page has handed over
  bool body_closed = false;      // no more of the body is taken (sent, cancelled, answered, failed)
  std::shared_ptr<Responder> waiting_writer;  // a piece accepted while the queue was full
  // The response being received (a redirect's is dropped).
  long status = 0;
  std::vector<std::pair<std::string, std::string>> response_headers;
};

std::once_flag g_curl_once;

// A writer waits while this much of the body is queued: two pieces in flight keep the upload busy.
constexpr std::size_t k_queue_limit = 8u << 20;
std::mutex g_limits_mutex;
HttpLimits g_limits;  // guarded by g_limits_mutex

HttpLimits limits() {
  std::lock_guard lock(g_limits_mutex);
  return g_limits;
}

// Callers hold r.mutex. Answers a waiting writer once the queue has room or no body is taken.
void release_writer(Request& r) {
  if (!r.waiting_writer) return;
  if (r.body_closed) r.waiting_writer->resolve(false);
  else if (r.queued_bytes < k_queue_limit) r.waiting_writer->resolve(true);
  else return;
  r.waiting_writer.reset();
}

void close_body(Request& r) {
  r.body_closed = true;
  r.pieces.clear();
  r.queued_bytes = 0;
  release_writer(r);
}

bool is_redirect(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Request*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard lock(r->mutex);
  if (line.starts_with("HTTP/")) {
    r->response_headers.clear();
    const auto sp = line.find(' ');
    r->status = sp == std::string::npos ? 0 : std::atol(line.c_str() + sp + 1);
    return size * n;
  }
  if (line.empty()) {
    if (r->status >= 200 && !is_redirect(r->status) && !r->head_ready) {
      Json headers = Json::array();
      for (const auto& [k, v] : r->response_headers) headers.push_back(Json::array({k, v}));
      r->head = {{"status", r->status}, {"status_text", ""}, {"url", r->url}, {"headers", headers}};
      r->head_ready = true;
      r->changed.notify_all();
    }
    return size * n;
  }
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    r->response_headers.emplace_back(line.substr(0, colon), value);
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Request*>(user);
  std::lock_guard lock(r->mutex);
  if (r->cancelled || r->body_cancelled) return 0;
  if (r->head_ready) {
    r->chunks.emplace_back(data, size * n);
    r->changed.notify_all();
  }
  return size * n;
}

// Runs on the transfer thread; waits for the page's next piece.
size_t on_read(char* dest, size_t size, size_t n, void* user) {
  auto* r = static_cast<Request*>(user);
  std::unique_lock lock(r->mutex);
  // A page that stops handing over pieces without cancelling (it went away) ends the request.
  const bool ready = r->changed.wait_for(lock, r->limits.stalled, [&] { return !r->pieces.empty() || r->cancelled || r->body_closed; });
  if (!ready || r->cancelled || r->body_closed) return CURL_READFUNC_ABORT;
  auto& front = r->pieces.front();
  const std::size_t count = std::min(size * n, front.size() - r->piece_offset);
  std::memcpy(dest, front.data() + r->piece_offset, count);
  r->piece_offset += count;
  r->queued_bytes -= count;
  if (r->piece_offset == front.size()) {
    r->pieces.pop_front();
    r->piece_offset = 0;
  }
  release_writer(*r);
  return count;
}

std::uint64_t parts_length(const std::vector<BodyPart>& parts) {
  std::uint64_t total = 0;
  for (const auto& p : parts) total += p.length;
  return total;
}

// Runs on the transfer thread: the body's parts as libcurl takes them, files read from disk.
size_t on_read_parts(char* dest, size_t size, size_t n, void* user) {
  auto* r = static_cast<Request*>(user);
  {
    std::lock_guard lock(r->mutex);
    if (r->cancelled) return CURL_READFUNC_ABORT;
  }
  while (r->part_index < r->parts.size() && r->part_at == r->parts[r->part_index].length) {
    ++r->part_index;
    r->part_at = 0;
  }
  if (r->part_index == r->parts.size()) return 0;
  const auto& part = r->parts[r->part_index];
  const std::size_t count = std::min<std::uint64_t>(size * n, part.length - r->part_at);
  if (!part.file) {
    std::memcpy(dest, r->body.data() + part.offset + r->part_at, count);
    r->part_at += count;
    return count;
  }
  auto read = read_held_part(part.file->get(), part.offset + r->part_at,
                             {reinterpret_cast<std::uint8_t*>(dest), count}, part.shown);
  if (!read) {
    std::lock_guard lock(r->mutex);
    r->body_error = read.error();
    return CURL_READFUNC_ABORT;
  }
  r->part_at += *read;
  return *read;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* r = static_cast<Request*>(user);
  std::lock_guard lock(r->mutex);
  return (r->cancelled || r->body_cancelled) ? 1 : 0;
}

void finish(Request& r, std::string error) {
  std::lock_guard lock(r.mutex);
  r.done = true;
  close_body(r);
  // A request stays in the resource table until the page closes it: its files close now.
  Bytes().swap(r.body);
  std::vector<BodyPart>().swap(r.parts);
  if (!r.head_ready && error.empty()) error = "the server sent no answer";
  r.error = std::move(error);
  r.changed.notify_all();
}

// Runs on a pool thread for the whole transfer.
void transfer(std::shared_ptr<Request> r) {
  std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::string method = r->method, url = r->url;
  bool send_body = r->has_body;
  for (int redirects = 0;; ++redirects) {
    CURL* curl = curl_easy_init();
    if (!curl) return finish(*r, "cannot start the request");
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : r->headers) {
      // libcurl writes the length of the body it sends; a page's own could disagree with it.
      if (k == "content-length" || k == "expect" || (!send_body && k == "content-type")) continue;
      headers = curl_slist_append(headers, (k + ": " + v).c_str());
    }
    // Without this, libcurl waits up to a second for "100 Continue" before a large body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (send_body && !r->parts.empty()) {
      r->part_index = 0;
      r->part_at = 0;
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read_parts);
      curl_easy_setopt(curl, CURLOPT_READDATA, r.get());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(parts_length(r->parts)));
    } else if (send_body && r->streamed) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(curl, CURLOPT_READDATA, r.get());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, r->body_length);
    } else if (send_body) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r->body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, r.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, r.get());
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, r.get());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(r->limits.connect.count()));
    // Below one byte a second for the whole span: nothing moved.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r->limits.stalled.count()));
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    const std::string next = location ? location : "";
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    {
      std::lock_guard lock(r->mutex);
      if (r->cancelled) {
        r->done = true;
        r->error = "the request was cancelled";
        r->changed.notify_all();
        return;
      }
    }
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && r->body_cancelled)) {
      std::string why = curl_easy_strerror(code);
      {
        std::lock_guard lock(r->mutex);
        if (!r->body_error.empty()) why = r->body_error;
      }
      return finish(*r, std::string("error sending request for url (") + r->url + "): " + why);
    }
    if (!is_redirect(status) || next.empty()) return finish(*r, "");
    if (redirects >= 10) return finish(*r, "too many redirects for url (" + r->url + ")");
    const bool resend = status == 307 || status == 308;
    if (resend && send_body && r->streamed)
      return finish(*r, "a redirect asked to send the streamed body of url (" + r->url + ") again");
    auto parsed = parse_url(next);
    if (!parsed || !url_in_scope(*parsed, r->scope.allow, r->scope.deny))
      return finish(*r, "redirect to a URL outside the allowed hosts: " + next);
    url = parsed->normalized();
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      method = method == "HEAD" ? "HEAD" : "GET";
      send_body = false;
      std::lock_guard lock(r->mutex);
      close_body(*r);
    }
  }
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

bool handle_http(CommandCall& call, const Admission& admission, PluginHost& host) {
  const auto& op = admission.operation;
  auto args_or = call_args(call);
  if (!args_or) return call.responder->reject(args_or.error()), true;
  const Json& args = *args_or;

  if (op == "fetch") {
    const std::string raw_url = args.value("url", "");
    auto url = parse_url(raw_url);
    if (!url) return call.responder->reject("invalid url " + raw_url + ": " + url.error()), true;
    if (url->scheme != "http" && url->scheme != "https")
      return call.responder->reject("unsupported scheme of url " + raw_url), true;
    if (!url_in_scope(*url, admission.scope.allow, admission.scope.deny))
      return call.responder->reject("url not allowed on the configured scope: " + raw_url), true;
    auto r = std::make_shared<Request>();
    r->method = args.value("method", "GET");
    r->url = url->normalized();
    r->scope = admission.scope;
    r->limits = limits();
    r->has_body = args.value("has_body", false);
    if (args.contains("body_length")) {
      const auto& length = args["body_length"];
      if (!length.is_number_unsigned() && !(length.is_number_integer() && length.get<std::int64_t>() >= 0))
        return call.responder->reject("invalid body_length"), true;
      r->streamed = r->has_body;
      r->body_length = length.get<curl_off_t>();
    }
    if (args.contains("headers") && args["headers"].is_array()) {
      for (const auto& h : args["headers"]) {
        if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string()) continue;
        const std::string k = h[0], v = h[1];
        if (k.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
          return call.responder->reject("invalid header " + k), true;
        r->headers.emplace_back(k, v);
      }
    }
    if (auto* bytes = std::get_if<Bytes>(&call.body)) r->body = std::move(*bytes);
    if (args.contains("body_parts")) {
      auto parts = body_parts(args["body_parts"], r->body.size(), host, call.window_label);
      if (!parts) return call.responder->reject(parts.error()), true;
      r->parts = std::move(*parts);
      r->has_body = true;
      r->streamed = false;
    }
    call.responder->resolve(host.resources().add(call.window_label, r));
    return true;
  }

  auto r = host.resources().get<Request>(args.value("rid", -1), call.window_label);
  if (!r) return call.responder->reject("request not found"), true;
  if (op == "fetch_cancel" || op == "fetch_cancel_body") {
    std::lock_guard lock(r->mutex);
    (op == "fetch_cancel" ? r->cancelled : r->body_cancelled) = true;
    if (op == "fetch_cancel") close_body(*r);
    r->changed.notify_all();
    call.responder->resolve(Json());
    return true;
  }
  if (op == "fetch_write_body") {
    // Answers true while more of the body is wanted, false once none is taken any more.
    auto* piece = std::get_if<Bytes>(&call.body);
    if (!piece) return call.responder->reject("fetch_write_body takes the piece as raw bytes"), true;
    std::lock_guard lock(r->mutex);
    if (!r->streamed) return call.responder->reject("the request has no streamed body"), true;
    if (r->waiting_writer) return call.responder->reject("the previous piece is still waiting"), true;
    if (r->body_closed) return call.responder->resolve(false), true;
    if (r->written_bytes + static_cast<curl_off_t>(piece->size()) > r->body_length)
      return call.responder->reject("the request body is longer than its declared length"), true;
    r->written_bytes += static_cast<curl_off_t>(piece->size());
    r->queued_bytes += piece->size();
    if (!piece->empty()) r->pieces.push_back(std::move(*piece));
    r->waiting_writer = call.responder;
    release_writer(*r);
    r->changed.notify_all();
    return true;
  }
  if (op == "fetch_send") {
    {
      std::lock_guard lock(r->mutex);
      if (r->started) return call.responder->reject("the request was already sent"), true;
      r->started = true;
    }
    host.app().pool().spawn([r] { transfer(r); }, [r](std::string why) { finish(*r, std::move(why)); });
    auto responder = call.responder;
    host.app().pool().spawn([r, responder] {
      std::unique_lock lock(r->mutex);
      r->changed.wait(lock, [&] { return r->head_ready || r->done; });
      if (r->head_ready) responder->resolve(r->head);
      else responder->reject(r->error);
    });
    return true;
  }
  if (op == "fetch_read_body") {
    auto responder = call.responder;
    host.app().pool().spawn([r, responder] {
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
    return true;
  }
  return false;
}

}  // namespace framework
