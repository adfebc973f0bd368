#include "engine/offline_whisper.hpp"

#include "engine/speech_model.hpp"
#include "engine/wav.hpp"

#include <memory>
#include <utility>

namespace engine {

namespace {

using framework::Json;

constexpr std::string_view TRANSCRIBE = "offline_whisper_transcribe";
constexpr std::string_view WARMUP = "offline_whisper_warmup";
constexpr std::string_view STATUS = "offline_whisper_status";

const char* const NOT_WAV_BYTES = "expected the WAV bytes as the request body";

// The bridge's text for a state that was never registered (cannot happen once the shell's `run`
// has managed the OfflineWhisper).
std::string state_not_managed(std::string_view command) {
  return "state not managed for field `whisper` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

// Binds "whisper": the registered engine state, one more reference to it.
std::shared_ptr<OfflineWhisper> bind_whisper(const framework::AppHandle& app) {
  return app.state().get<OfflineWhisper>();
}

// --- offline_whisper_transcribe ------------------------------------------------------------------

// What a job owns of its call. The application handle is let go before the answer, so a caller
// that tears the application down once answered never leaves the last reference to its pool on
// a pool thread.
struct AsyncCall {
  framework::RequestBody body;
  framework::Headers headers;
  std::shared_ptr<framework::Responder> responder;
  std::optional<framework::AppHandle> app;
};

void answer(AsyncCall& call, framework::Answer result) {
  call.app.reset();
  if (result) {
    call.responder->resolve(std::move(*result));
  } else {
    call.responder->reject(std::move(result.error()));
  }
}

std::expected<TranscriptionResult, std::string> transcribe_blocking_task(std::vector<std::uint8_t> bytes,
                                                                         const std::string& language,
                                                                         const std::optional<std::string>& prompt,
                                                                         std::shared_ptr<OfflineWhisper> whisper,
                                                                         const framework::AppHandle& app) {
  auto samples = decode_wav_to_mono_16k(bytes);
  // The request bytes are not needed once decoded; letting them go here keeps the peak down.
  std::vector<std::uint8_t>().swap(bytes);
  if (!samples) return std::unexpected(samples.error());
  auto model = ensure_model_loaded(*whisper, app);
  if (!model) return std::unexpected(model.error());
  return transcribe_samples(*whisper, *model, *samples, language, prompt);
}  // the model reference, the samples and the state reference go here

// The asynchronous body, on a blocking-pool thread.
framework::Answer transcribe_body(AsyncCall& call) {
  auto whisper = bind_whisper(*call.app);
  if (!whisper) return std::unexpected(state_not_managed(TRANSCRIBE));

  std::vector<std::uint8_t> bytes;
  if (auto* raw = std::get_if<framework::Bytes>(&call.body)) {
    bytes = std::move(*raw);  // the bridge's copy of the body; the job owns it from here
  } else {
    Json json = std::move(std::get<Json>(call.body));
    call.body = framework::Bytes{};
    if (!json.is_array()) return std::unexpected(NOT_WAV_BYTES);
    bytes = bytes_from_json_array(json);
    if (bytes.empty()) return std::unexpected(NOT_WAV_BYTES);
  }

  std::string language = header_text(call.headers, "x-language").value_or("en");
  std::optional<std::string> prompt = header_text(call.headers, "x-prompt");

  auto result = transcribe_blocking_task(std::move(bytes), language, prompt, std::move(whisper), *call.app);
  if (!result) return std::unexpected(std::move(result.error()));
  return to_json(*result);
}

// --- offline_whisper_warmup ----------------------------------------------------------------------

std::expected<void, std::string> warmup_blocking_task(OfflineWhisper& whisper, const framework::AppHandle& app) {
  auto model = ensure_model_loaded(whisper, app);
  if (!model) return std::unexpected(model.error());
  return {};  // the returned reference goes at once; the cache keeps its own
}

framework::Answer warmup_body(AsyncCall& call) {
  auto whisper = bind_whisper(*call.app);
  if (!whisper) return std::unexpected(state_not_managed(WARMUP));
  auto done = warmup_blocking_task(*whisper, *call.app);
  if (!done) return std::unexpected(std::move(done.error()));
  return Json(nullptr);
}

// --- offline_whisper_status ----------------------------------------------------------------------

void status_command(framework::Responder& responder, const framework::AppHandle& app) {
  auto whisper = bind_whisper(app);
  if (!whisper) return responder.reject(state_not_managed(STATUS));
  auto path = resolve_model_path(app);
  if (!path) return responder.reject(path.error());
  WhisperStatus status;
  {
    auto slot = whisper->model.lock();
    status.loaded = slot && (**slot).has_value();  // a lock marked failed reads as not loaded
  }
  status.available = is_model_file(*path);
  status.model_path = path_text(*path);
  responder.resolve(to_json(status));
}

}  // namespace

bool invoke_handler(framework::CommandCall& call, const framework::AppHandle& app) {
  const bool transcribe = call.name == TRANSCRIBE;
  if (transcribe || call.name == WARMUP) {
    auto job = std::make_shared<AsyncCall>();
    job->responder = call.responder;
    job->app = app;
    if (transcribe) {  // warm-ups read neither body nor headers
      job->body = std::move(call.body);
      job->headers = std::move(call.headers);
    }
    const char* failure_prefix = transcribe ? "transcription task failed: " : "warmup task failed: ";
    try {
      app.pool().spawn(
          [job, transcribe] { answer(*job, transcribe ? transcribe_body(*job) : warmup_body(*job)); },
          [job, failure_prefix](std::string why) { answer(*job, std::unexpected(failure_prefix + why)); });
    } catch (const std::exception& e) {  // no pool thread could be started
      call.responder->reject(failure_prefix + std::string(e.what()));
    }
    return true;
  }
  if (call.name == STATUS) {
    status_command(*call.responder, app);
    return true;
  }
  return false;
}

std::vector<std::uint8_t> bytes_from_json_array(const Json& array) {
  std::vector<std::uint8_t> out;
  if (!array.is_array()) return out;
  out.reserve(array.size());
  for (const Json& element : array) {
    if (element.is_number_unsigned()) {
      out.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>() % 256));
    } else if (element.is_number_integer()) {
      // A signed integer (parsed from "-0", or built in code) counts when it is not negative.
      auto value = element.get<std::int64_t>();
      if (value >= 0) out.push_back(static_cast<std::uint8_t>(value % 256));
    }
  }
  return out;
}

std::optional<std::string> header_text(const framework::Headers& headers, std::string_view name) {
  const std::string* value = headers.find(name);
  if (!value || value->empty()) return std::nullopt;
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t first = 0, last = value->size();
  while (first < last && blank((*value)[first])) ++first;
  while (last > first && blank((*value)[last - 1])) --last;
  if (first == last) return std::nullopt;
  return value->substr(first, last - first);
}

Json to_json(const TranscriptSegment& segment) {
  Json out = Json::object();
  out["start"] = segment.start;
  out["end"] = segment.end;
  out["text"] = segment.text;
  return out;
}

Json to_json(const TranscriptionResult& result) {
  Json segments = Json::array();
  for (const auto& s : result.segments) segments.push_back(to_json(s));
  Json out = Json::object();
  out["text"] = result.text;
  out["segments"] = std::move(segments);
  out["duration_seconds"] = result.duration_seconds;
  return out;
}

Json to_json(const WhisperStatus& status) {
  Json out = Json::object();
  out["available"] = status.available;
  out["loaded"] = status.loaded;
  out["model_path"] = status.model_path;
  return out;
}

}  // namespace engine
