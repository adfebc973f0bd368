// What the engine tests share: temp folders, WAV files built byte by byte, the synthetic test
// model, and command calls driven through invoke_handler as the bridge would.
#pragma once

#include "engine/offline_whisper.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::testing {

// A fresh folder under the system's temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct WavOptions {
  std::uint16_t format_tag = 1;  // 1 PCM, 3 IEEE float, 0xFFFE extensible
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 16000;
  std::uint16_t bits = 16;
  std::optional<std::uint32_t> declared_data_size;  // a lie about the data chunk's length
  bool extra_chunk_before_data = false;              // a LIST chunk between fmt and data
};

// A WAV file around the given data bytes.
[[nodiscard]] std::vector<std::uint8_t> wav_bytes(const WavOptions& options, const std::vector<std::uint8_t>& data);
// 16-bit PCM from sample values.
[[nodiscard]] std::vector<std::uint8_t> wav16(std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples);
// A second of a 440 Hz tone (16 kHz mono 16-bit unless told otherwise).
[[nodiscard]] std::vector<std::uint8_t> tone_wav(double seconds = 1.0, std::uint32_t rate = 16000, std::uint16_t channels = 1);

// The synthetic test model (written once per test process).
[[nodiscard]] const std::filesystem::path& test_model_file();
// The model without the " " token: refused at load; whose runs throw inside whisper.cpp when
// it is cached without the check (cache_unchecked_model).
[[nodiscard]] const std::filesystem::path& broken_model_file();

// An application as the shell sets it up: the resource folder in a temp folder, one
// OfflineWhisper registered as state, a blocking pool.
class EngineApp {
 public:
  enum class Model { Present, Missing, Broken };
  explicit EngineApp(Model model = Model::Present);
  [[nodiscard]] std::filesystem::path model_path() const;

  // Sends a call through invoke_handler; the future holds the answer. None when not handled.
  std::optional<std::future<framework::Answer>> start(std::string name, framework::RequestBody body = framework::Json(nullptr),
                                                      framework::Headers headers = {});
  // start() and wait (at most 60 s).
  framework::Answer call(std::string name, framework::RequestBody body = framework::Json(nullptr),
                         framework::Headers headers = {});

  TempDir dir;
  std::shared_ptr<OfflineWhisper> whisper = std::make_shared<OfflineWhisper>();
  framework::AppHandle app;
};

[[nodiscard]] framework::Answer wait(std::future<framework::Answer>& answer);

// Fills the app's model cache with whisper.cpp's own load of the file, past the engine's check:
// the way to a run that really fails inside the library.
void cache_unchecked_model(EngineApp& app, const std::filesystem::path& model);

}  // namespace engine::testing
