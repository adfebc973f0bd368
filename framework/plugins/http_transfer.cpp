// The transfer of one web request through libcurl, on a pool thread: every redirect target is
// parsed and matched before it is followed, the body goes out as the page gave it (whole, in
// pieces while it is sent, or by parts read from disk) and the response comes in chunk by chunk.
#include "framework/plugins/http_request.hpp"

#include <cstring>

namespace framework::http_plugin {
namespace {

std::once_flag g_curl_once;

// A writer waits while this much of the body is queued: two pieces in flight keep the upload busy.
constexpr std::size_t k_queue_limit = 8u << 20;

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


// The page's headers as one attempt sends them.
curl_slist* attempt_headers(const Request& r, bool send_body) {
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : r.headers) {
    // libcurl writes the length of the body it sends; a page's own could disagree with it.
    if (k == "content-length" || k == "expect" || (!send_body && k == "content-type")) continue;
    headers = curl_slist_append(headers, (k + ": " + v).c_str());
  }
  // Without this, libcurl waits up to a second for "100 Continue" before a large body.
  return curl_slist_append(headers, "Expect:");
}

// One attempt of the request (the first, or one after a redirect): its body as the page gave
// it, the callbacks into `r`, and the time bounds. Runs on the transfer thread.
void set_attempt(CURL* curl, Request& r, const std::string& method, const std::string& url, bool send_body,
                 curl_slist* headers) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (send_body && !r.parts.empty()) {
    r.part_index = 0;
    r.part_at = 0;
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read_parts);
    curl_easy_setopt(curl, CURLOPT_READDATA, &r);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(parts_length(r.parts)));
  } else if (send_body && r.streamed) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &r);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, r.body_length);
  } else if (send_body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &r);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(r.limits.connect.count()));
  // Below one byte a second for the whole span: nothing moved.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.limits.stalled.count()));
}

}  // namespace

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

void transfer(std::shared_ptr<Request> r) {
  std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::string method = r->method, url = r->url;
  bool send_body = r->has_body;
  for (int redirects = 0;; ++redirects) {
    CURL* curl = curl_easy_init();
    if (!curl) return finish(*r, "cannot start the request");
    curl_slist* headers = attempt_headers(*r, send_body);
    set_attempt(curl, *r, method, url, send_body, headers);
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

}  // namespace framework::http_plugin
