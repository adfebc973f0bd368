// The shared handle to one loaded speech model: a whisper.cpp context created without a state.
// Counted atomically by shared_ptr, so it may be released on any thread; the last
// reference frees the context with whisper_free.
#pragma once

#include <memory>

struct whisper_context;

namespace engine {

class WhisperModel {
 public:
  explicit WhisperModel(whisper_context* context);  // takes ownership; context is not null
  ~WhisperModel();
  WhisperModel(const WhisperModel&) = delete;
  WhisperModel& operator=(const WhisperModel&) = delete;

  [[nodiscard]] whisper_context* context() const { return context_; }

  // Contexts alive in this process (for the tests of the load race rule).
  [[nodiscard]] static int live_count();

 private:
  whisper_context* context_;
};

using ModelHandle = std::shared_ptr<const WhisperModel>;

}  // namespace engine
