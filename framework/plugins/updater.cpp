// The updater: asks the endpoint for an offer, downloads the file with progress to the calling
// window, and installs it over the program only after its signature checks out against the
// configured key. An unverified file is never written or run.
#include "framework/plugin.hpp"
#include "framework/update_signature.hpp"
#include "framework/updater.hpp"

#include <curl/curl.h>

#include <functional>

namespace framework {
namespace {

// Limits a response body, which is held in memory as a whole, to 1 GiB. on_data tests this before
// it appends, so a body of exactly this size passes and one byte more ends the transfer.
constexpr std::size_t k_max_update_size = 1u << 30;
constexpr const char* k_no_key =
    "update not installed: no public key for update signatures is configured; the update cannot be verified";

// An offer kept between calls: check stores it in the host's resources and answers with its rid,
// and download and install find it again by that rid. The offer is set before the object is shared
// and only read afterwards, so the mutex has just the file to cover.
struct PendingUpdate {
  UpdateOffer offer;
  std::mutex mutex;  // guards file
  // Empty until a download has passed verification. install refuses while it is empty and leaves
  // the bytes in place afterwards.
  std::optional<Bytes> file;
};

struct Fetched {
  long status = 0;
  Bytes body;
};

struct Transfer {
  Bytes body;
  std::function<void(std::size_t)> on_chunk;
  std::function<void(std::optional<std::uint64_t>)> on_start;
  CURL* curl = nullptr;
  bool started = false;
  bool too_large = false;
};

// libcurl's write callback. Returning a count other than the bytes received makes libcurl abort,
// so the 0 for an oversized body ends the transfer, and too_large tells fetch why.
size_t on_data(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->started) {
    t->started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t->on_start) t->on_start(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
  if (t->body.size() + size * n > k_max_update_size) {
    t->too_large = true;
    return 0;
  }
  t->body.insert(t->body.end(), data, data + size * n);
  if (t->on_chunk) t->on_chunk(size * n);
  return size * n;
}

// Blocking; pool only.
std::expected<Fetched, std::string> fetch(const std::string& url, long timeout_s, Transfer transfer = {}) {
  static std::once_flag once;
  // Pool threads may arrive here together; call_once keeps the global setup to a single run and
  // makes the others wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("the update request could not be created");
  transfer.curl = curl.get();
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout_s);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
  const CURLcode rc = curl_easy_perform(curl.get());
  // Tested before rc, because the aborted write also turns rc into an error and the message would
  // then blame the connection.
  if (transfer.too_large) return std::unexpected("the update file is too large");
  if (rc != CURLE_OK) return std::unexpected(std::string("the update server could not be reached: ") + curl_easy_strerror(rc));
  Fetched out;
  // An HTTP error such as 404 still counts as CURLE_OK, so callers have to judge the status
  // themselves.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &out.status);
  out.body = std::move(transfer.body);
  return out;
}

std::string platform_key(const UpdaterSettings& s) { return s.target + "-" + s.arch; }

std::expected<Json, std::string> check(PluginHost& host, const std::string& window, const UpdaterSettings& s) {
  const std::string url = update_endpoint_url(s.endpoint, s.target, s.arch, s.current_version);
  auto answer = fetch(url, 30);
  if (!answer) return std::unexpected(answer.error());
  const std::string body(answer->body.begin(), answer->body.end());
  auto offer = read_update_answer(answer->status, body, platform_key(s), s.current_version);
  if (!offer) return std::unexpected(offer.error());
  // There are two layers: the outer expected holds a failure, and the inner optional is empty when
  // there is no update to offer, which the window receives as null.
  if (!*offer) return Json();
  auto pending = std::make_shared<PendingUpdate>();
  pending->offer = **offer;
  const auto& o = pending->offer;
  const int rid = host.resources().add(window, pending);
  return Json{{"rid", rid},           {"version", o.version}, {"currentVersion", o.current_version},
              {"date", o.date.empty() ? Json() : Json(o.date)}, {"body", o.notes.empty() ? Json() : Json(o.notes)}};
}

// Downloads and verifies; a file that fails verification is dropped at once.
std::expected<void, std::string> download(PluginHost& host, const std::string& window, PendingUpdate& update, int rid,
                                          const UpdaterSettings& s) {
  if (s.public_key.empty()) return std::unexpected(k_no_key);
  Transfer transfer;
  // Started and Progress only report arriving bytes, before the status is tested or the signature
  // checked; Finished is emitted after both have passed.
  transfer.on_start = [&](std::optional<std::uint64_t> length) {
    host.emit(k_update_progress_event,
              {{"rid", rid}, {"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json()}}}}, window);
  };
  transfer.on_chunk = [&](std::size_t n) {
    host.emit(k_update_progress_event, {{"rid", rid}, {"event", "Progress"}, {"data", {{"chunkLength", n}}}}, window);
  };
  auto got = fetch(update.offer.url, 3600, std::move(transfer));
  if (!got) return std::unexpected(got.error());
  if (got->status != 200)
    return std::unexpected("the update file could not be downloaded: status " + std::to_string(got->status));
  if (auto verified = verify_update_signature(got->body, update.offer.signature, s.public_key); !verified)
    return std::unexpected("the downloaded update failed verification: " + verified.error());
  host.emit(k_update_progress_event, {{"rid", rid}, {"event", "Finished"}}, window);
  // Locked only for the handover, so a transfer, which may take up to an hour, does not hold up an
  // install of bytes already here.
  std::lock_guard lock(update.mutex);
  update.file = std::move(got->body);
  return {};
}

std::expected<void, std::string> install(PendingUpdate& update, const UpdaterSettings& s) {
  if (s.public_key.empty()) return std::unexpected(k_no_key);
  // Held through the whole install, so a parallel download cannot replace the bytes while they are
  // being verified and written.
  std::lock_guard lock(update.mutex);
  if (!update.file) return std::unexpected("the update has not been downloaded");
  // Verified again against the same key: the file is what gets written.
  return install_verified_update(*update.file, update.offer.signature, s.public_key, s.executable);
}

}  // namespace

// Returns false, leaving the call unanswered, for an operation it does not handle. True means the
// answer goes through the responder: at once for bad arguments, otherwise from a pool thread.
bool handle_updater(CommandCall& call, const Admission& admission, PluginHost& host, const UpdaterSettings& settings) {
  const std::string op = admission.operation;
  if (op != "check" && op != "download" && op != "install" && op != "download_and_install") return false;
  auto args = call_args(call);
  if (!args) {
    call.responder->reject(args.error());
    return true;
  }
  auto responder = call.responder;
  const std::string window = call.window_label;
  const int rid = args->value("rid", -1);
  // The job copies what it needs from the call and the settings but refers to host, which
  // therefore has to outlive the pool's jobs. An exception in the job reaches the second lambda,
  // so the call is still rejected.
  host.app().pool().spawn(
      [responder, op, window, rid, settings, &host] {
        if (op == "check") {
          auto result = check(host, window, settings);
          return result ? responder->resolve(std::move(*result)) : responder->reject(result.error());
        }
        auto update = host.resources().get<PendingUpdate>(rid, window);
        if (!update) return responder->reject("update not found");
        // Starts out as success, so a plain install passes the test of done below, while
        // download_and_install stops there if its download failed.
        std::expected<void, std::string> done;
        if (op == "download" || op == "download_and_install") done = download(host, window, *update, rid, settings);
        if (done && (op == "install" || op == "download_and_install")) done = install(*update, settings);
        done ? responder->resolve(Json()) : responder->reject(done.error());
      },
      [responder](std::string why) { responder->reject(std::move(why)); });
  return true;
}

}  // namespace framework
