// The speech model cache and the recogniser run: the model file in the program's
// resource folder, loaded once into a whisper.cpp context shared by every later call, and one
// greedy transcription at a time over 16 kHz mono samples.
#pragma once

#include "engine/offline_whisper.hpp"

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct whisper_context_params;
struct whisper_full_params;

namespace engine {

// Relative to the program's resource folder (framework::AppHandle::resource_dir()).
inline constexpr const char* MODEL_RESOURCE_PATH = "resources/models/ggml-base.en-q5_1.bin";

// MODEL_RESOURCE_PATH against the resource folder, or
// "could not resolve the bundled model path: " and the resolver's text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_model_path(const framework::AppHandle& app);

// True when the path names an existing regular file (links followed); false when it is missing,
// another kind of file, or its attributes cannot be read.
[[nodiscard]] bool is_model_file(const std::filesystem::path& path);

// The path as text, every part that is not valid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// What the loader and the decoder rely on, checked in the open model file of `size` bytes before
// whisper.cpp reads it (its loader accepts a file cut short and the first run then fails inside
// it): the header, every record whole inside the file, the vocabulary's " " token and room for
// the special tokens, at least one tensor, each of a known type and named once. Reads the records
// and seeks past the tensors' data. The error is the whole text: "could not read the offline
// transcription model: " and the system's text, or "could not load ...: " and what is wrong.
[[nodiscard]] std::expected<void, std::string> check_model_file(std::FILE* file, std::uint64_t size);

// The cached model (a new reference), loading it first when the cache is empty. The load runs
// without the lock: two calls that both find the cache empty both load, the first to finish
// fills it and the other's model serves only its own call. Runs on a blocking-pool thread.
[[nodiscard]] std::expected<ModelHandle, std::string> ensure_model_loaded(OfflineWhisper& whisper,
                                                                          const framework::AppHandle& app);

// One recogniser run behind `run_lock` (runs happen one at a time). Runs on a blocking-pool thread.
[[nodiscard]] std::expected<TranscriptionResult, std::string> transcribe_samples(OfflineWhisper& whisper,
                                                                                 const ModelHandle& model,
                                                                                 std::span<const float> samples,
                                                                                 const std::string& language,
                                                                                 const std::optional<std::string>& prompt);

// The context parameters of the fixed table.
[[nodiscard]] whisper_context_params model_context_params();
// The decoding parameters of the fixed table; `language` and `prompt` must outlive the result.
[[nodiscard]] whisper_full_params decoding_params(const std::string& language, const std::optional<std::string>& prompt,
                                                  int n_threads);

// Processors this program may use (its CPU affinity), none when the system does not say.
[[nodiscard]] std::optional<unsigned> usable_processors();
// The thread rule: none gives 3, below 2 gives 1, else the smaller of p - 1 and 8.
[[nodiscard]] int thread_count_for(std::optional<unsigned> processors);

// A segment's text as the run keeps it: invalid UTF-8 replaced, square-bracketed parts removed,
// white space collapsed; none when fewer than 2 characters remain (the segment is dropped).
[[nodiscard]] std::optional<std::string> clean_segment_text(const char* raw);

// Bytes as UTF-8 with every invalid sequence replaced by one U+FFFD (maximal subparts).
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// A segment time of whisper.cpp (units of 10 ms) in seconds.
[[nodiscard]] inline double seconds_from_whisper_time(std::int64_t units) { return static_cast<double>(units) / 100; }

// whisper.cpp's text for a non-zero result of whisper_full_with_state.
[[nodiscard]] std::string whisper_run_error_text(int code);

// Recogniser runs in progress now and the most ever seen at once (for the tests of run_lock).
struct RunCounters {
  int active = 0;
  int max_active = 0;
};
[[nodiscard]] RunCounters run_counters();

}  // namespace engine
