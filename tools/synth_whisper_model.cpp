// synth-whisper-model [--shape test|base.en] [--type f16|f32] [--seed N] [--text-ctx N] [--decoder-ignores-audio] OUT
// Writes a synthetic whisper.cpp model (random weights, real file format); with
// --decoder-ignores-audio the decoder's tokens do not depend on the audio (see synthetic_model.hpp). For the base.en q5_1
// model of the benchmarks, quantise the f16 output with whisper.cpp's own quantizer:
//   whisper-quantize OUT ggml-base.en-q5_1.bin q5_1
#include "tools/synthetic_model.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  tools::SyntheticModelOptions options;
  long text_ctx = 0;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--shape" && has_value) {
      std::string v = argv[++i];
      if (v == "test") {
        options.shape = tools::test_shape();
      } else if (v == "base.en") {
        options.shape = tools::base_en_shape();
      } else {
        std::fprintf(stderr, "unknown shape %s (test, base.en)\n", v.c_str());
        return 2;
      }
    } else if (arg == "--type" && has_value) {
      std::string v = argv[++i];
      if (v != "f16" && v != "f32") {
        std::fprintf(stderr, "unknown type %s (f16, f32)\n", v.c_str());
        return 2;
      }
      options.type = v == "f16" ? tools::WeightType::F16 : tools::WeightType::F32;
    } else if (arg == "--text-ctx" && has_value) {
      text_ctx = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--decoder-ignores-audio") {
      options.decoder_hears_audio = false;
    } else if (arg == "--seed" && has_value) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (!arg.starts_with("--") && !out) {
      out = argv[i];
    } else {
      out = nullptr;
      break;
    }
  }
  if (!out) {
    std::fprintf(stderr, "usage: %s [--shape test|base.en] [--type f16|f32] [--seed N] [--text-ctx N] [--decoder-ignores-audio] OUT\n", argv[0]);
    return 2;
  }
  if (text_ctx > 0) options.shape.n_text_ctx = static_cast<std::int32_t>(text_ctx);
  auto written = tools::write_synthetic_model(out, options);
  if (!written) {
    std::fprintf(stderr, "synth-whisper-model: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
