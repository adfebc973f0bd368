// Synthetic whisper.cpp model files: random weights in the real ggml model format that
// whisper.cpp's own loader (and its quantizer) reads. No real weights can be downloaded here;
// tests and benchmarks write what they need.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tools {

struct WhisperModelShape {
  std::int32_t n_vocab = 51864;  // English-only: 50,256 text tokens, the rest special/timestamps
  std::int32_t n_audio_ctx = 1500;
  std::int32_t n_audio_state = 512;
  std::int32_t n_audio_head = 8;
  std::int32_t n_audio_layer = 6;
  std::int32_t n_text_ctx = 448;
  std::int32_t n_text_state = 512;
  std::int32_t n_text_head = 8;
  std::int32_t n_text_layer = 6;
  std::int32_t n_mels = 80;
};

// The size of base.en (about 148 MB at f16, 60 MB once quantised to q5_1).
[[nodiscard]] WhisperModelShape base_en_shape();
// A model for tests: one narrow layer each side (about 3.5 MB, loads in milliseconds).
[[nodiscard]] WhisperModelShape test_shape();

enum class WeightType { F32 = 0, F16 = 1 };  // the file's ftype

struct SyntheticModelOptions {
  WhisperModelShape shape = test_shape();
  WeightType type = WeightType::F16;
  std::uint64_t seed = 1;
  // Without the " " token whisper.cpp's blank suppression throws out of the run (std::map::at):
  // a broken model for the tests of a run that ends abnormally.
  bool space_token = true;
  // With false, the cross-attention output weights are zero: the encoder and the cross-attention
  // still run in full, but the decoder's tokens no longer depend on the audio. Two programs whose
  // resamplers give slightly different samples then do the same recogniser work (benchmarks).
  bool decoder_hears_audio = true;
};

// Writes a model file: hparams, an 80-band mel filter bank, a vocabulary holding the 256 byte
// tokens and " -" and " '" (which the decoder looks up) among made-up words, then every encoder
// and decoder tensor the loader expects, with random weights drawn from the seed.
[[nodiscard]] std::expected<void, std::string> write_synthetic_model(const std::filesystem::path& path,
                                                                     const SyntheticModelOptions& options);

}  // namespace tools
