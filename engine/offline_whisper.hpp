// The shell's on-device speech-to-text: the engine state shared by the three
// commands, the command handler the shell installs for every call no plugin takes, and the
// commands' request and answer forms. Plain C++: no GTK, so the tests drive it headless.
#pragma once

#include "engine/model_handle.hpp"
#include "engine/poison_lock.hpp"
#include "framework/app_handle.hpp"
#include "framework/command.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Exactly one exists, registered by the shell as application state ("whisper" binding) and held
// by shared_ptr: the state registry keeps one reference, every job in flight one more.
struct OfflineWhisper {
  // Empty until the first successful load, then filled for good. Held only to read or fill the
  // slot, never while a model loads.
  PoisonLock<std::optional<ModelHandle>> model;
  // Guards nothing; held for the whole of one recogniser run, so runs happen one at a time.
  // Never held together with `model`.
  PoisonLock<> run_lock;
};

struct TranscriptSegment {
  double start = 0;  // seconds from the start of the WAV
  double end = 0;
  std::string text;
};

struct TranscriptionResult {
  std::string text;  // kept segment texts joined by single spaces
  std::vector<TranscriptSegment> segments;
  double duration_seconds = 0;  // samples handed to the recogniser / 16,000
};

struct WhisperStatus {
  bool available = false;  // the model file exists
  bool loaded = false;     // the model is in memory
  std::string model_path;
};

[[nodiscard]] framework::Json to_json(const TranscriptSegment& segment);
[[nodiscard]] framework::Json to_json(const TranscriptionResult& result);
[[nodiscard]] framework::Json to_json(const WhisperStatus& status);

// Handles "offline_whisper_transcribe", "offline_whisper_warmup" (asynchronous: started on the
// application's blocking pool, answered from there) and "offline_whisper_status" (answered
// before returning, on the calling thread, the UI thread in the shell). Names are matched byte
// for byte. Any other name: returns false and leaves the responder alone. Call on the UI thread;
// it never blocks. The request body of a transcription is moved out of `call`.
[[nodiscard]] bool invoke_handler(framework::CommandCall& call, const framework::AppHandle& app);

// One byte per element that is a non-negative integer JSON number (value modulo 256), in order;
// every other element is skipped.
[[nodiscard]] std::vector<std::uint8_t> bytes_from_json_array(const framework::Json& array);

// The header's value with spaces and tabs trimmed from both ends; none when the header is
// missing, empty, blank, or holds any byte outside 32..126 other than tab.
[[nodiscard]] std::optional<std::string> header_text(const framework::Headers& headers, std::string_view name);

}  // namespace engine
