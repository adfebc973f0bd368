/*
 * Writes a whisper.cpp model file from front to back in one pass: magic and hparams, mel filter
 * bank, vocabulary, then one record per tensor. write_synthetic_model sets the order, and
 * ModelWriter turns each layer into named tensor records. The writer owns both the output stream
 * and the random generator, so all tensors draw from one sequence. The order of the calls
 * therefore fixes the file's layout and also which weights a given seed produces; moving or adding
 * a random tensor changes the values of those after it.
 */
#include "tools/synthetic_model.hpp"

#include <ggml.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <set>
#include <vector>

namespace tools {

namespace {

constexpr std::int32_t TEXT_TOKENS = 50256;  // tokens stored in an English-only model file
constexpr std::int32_t N_FFT_BINS = 201;     // 400-point FFT at 16 kHz
// Type codes as ggml numbers them, written into each tensor record. They equal the values of
// WeightType, which goes into the hparams.
constexpr std::int32_t GGML_F32 = 0, GGML_F16 = 1;

// xoshiro256** with Box-Muller: fast enough for base.en's 74 million weights.
class Random {
 public:
  // Spreads the seed over the 256-bit state. An all-zero state would make xoshiro return zero
  // forever; splitmix64 maps distinct inputs to distinct outputs, so at most one of the four words
  // can be zero, whatever the seed.
  explicit Random(std::uint64_t seed) {
    for (auto& s : state_) {  // splitmix64
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      s = z ^ (z >> 31);
    }
  }
  // Keeps the top 53 bits, as many as a double's mantissa holds, and scales them to [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Box-Muller makes two independent normal values from two uniform ones. The second is kept and
  // returned by the next call, so the generator only advances on every other call.
  float normal() {
    if (spare_) {
      spare_ = false;
      return spare_value_;
    }
    // Turning [0, 1) into (0, 1] keeps the logarithm away from zero.
    double u = 1.0 - uniform(), v = uniform();
    double r = std::sqrt(-2.0 * std::log(u));
    spare_value_ = static_cast<float>(r * std::sin(2 * std::numbers::pi * v));
    spare_ = true;
    return static_cast<float>(r * std::cos(2 * std::numbers::pi * v));
  }

 private:
  // k must lie between 1 and 63, since a shift by 64 is undefined; the callers pass 7 and 45.
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t next() {
    // The result and t are both taken from state_[1] before the lines below change it, and each of
    // those lines relies on the updates before it. Reordering them gives a different generator.
    std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }
  std::uint64_t state_[4];
  bool spare_ = false;
  float spare_value_ = 0;
};

// Numbers go out as the host holds them in memory, with no byte order conversion. text() writes no
// length, so the caller has to write it beforehand.
class ModelWriter {
 public:
  ModelWriter(const std::filesystem::path& path, WeightType type, std::uint64_t seed)
      : out_(path, std::ios::binary | std::ios::trunc), type_(type), random_(seed) {}
  bool ok() const { return static_cast<bool>(out_); }

  void i32(std::int32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void u32(std::uint32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void f32s(const std::vector<float>& v) {
    out_.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
  }
  void text(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }

  enum class Fill { Normal, One, Zero };

  // One tensor record: dims, name, type, then the data. `weight` tensors take the model's
  // weight type, the rest stay f32 (as whisper.cpp's converter writes them).
  void tensor(const std::string& name, std::vector<std::int32_t> ne, bool weight, Fill fill, float sigma = 0) {
    const std::int32_t ttype = weight && type_ == WeightType::F16 ? GGML_F16 : GGML_F32;
    // The number of dimensions and the name's length come first, because a reader needs them to
    // know how much of the dimensions and name to read.
    i32(static_cast<std::int32_t>(ne.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(ttype);
    std::int64_t count = 1;
    for (auto d : ne) {
      i32(d);
      count *= d;
    }
    text(name);
    std::vector<float> chunk;
    std::vector<ggml_fp16_t> half;
    // Works in pieces of at most 1,048,576 values to bound memory. The token embedding of base.en
    // has 512 * 51,864 = 26,554,368 values, which takes 26 rounds, the last one with 339,968.
    for (std::int64_t done = 0; done < count;) {
      std::int64_t n = std::min<std::int64_t>(count - done, 1 << 20);
      chunk.resize(static_cast<std::size_t>(n));
      // Only Normal draws from the generator. Switching a tensor to One or Zero therefore shifts
      // the random values of the tensors written after it.
      for (auto& x : chunk) x = fill == Fill::Normal ? sigma * random_.normal() : fill == Fill::One ? 1.0f : 0.0f;
      if (ttype == GGML_F16) {
        half.resize(chunk.size());
        ggml_fp32_to_fp16_row(chunk.data(), half.data(), n);
        out_.write(reinterpret_cast<const char*>(half.data()), static_cast<std::streamsize>(n * sizeof(ggml_fp16_t)));
      } else {
        f32s(chunk);
      }
      done += n;
    }
  }

  // A linear layer: weight [in, out] (ggml order), optional bias [out]; all zeros when `silent`.
  void linear(const std::string& prefix, std::int32_t in, std::int32_t out, bool bias, bool silent = false) {
    // A spread of 1/sqrt(in) keeps the variance of the outputs near that of the inputs however
    // wide the layer is; for 512 inputs it is about 0.044.
    tensor(prefix + ".weight", {in, out}, true, silent ? Fill::Zero : Fill::Normal, 1.0f / std::sqrt(static_cast<float>(in)));
    if (bias) tensor(prefix + ".bias", {out}, false, silent ? Fill::Zero : Fill::Normal, 0.02f);
  }
  // Ones and zeros leave the normalised values as they are.
  void layer_norm(const std::string& prefix, std::int32_t n) {
    tensor(prefix + ".weight", {n}, false, Fill::One);
    tensor(prefix + ".bias", {n}, false, Fill::Zero);
  }
  // The key projection has no bias, as in whisper's own models. silent_output zeroes just the last
  // projection, so query, key and value are still computed but the block adds nothing to its
  // input.
  void attention(const std::string& prefix, std::int32_t s, bool silent_output = false) {
    linear(prefix + ".query", s, s, true);
    linear(prefix + ".key", s, s, false);
    linear(prefix + ".value", s, s, true);
    linear(prefix + ".out", s, s, true, silent_output);
  }
  // The names skip ".1" because that position is the activation function, which has no weights.
  void mlp(const std::string& prefix, std::int32_t s) {
    linear(prefix + ".0", s, 4 * s, true);
    linear(prefix + ".2", 4 * s, s, true);
  }

 private:
  std::ofstream out_;
  WeightType type_;
  Random random_;
};

// Triangular filters on the mel scale over the 201 FFT bins, as whisper's own bank is shaped.
std::vector<float> mel_filters(std::int32_t n_mels) {
  auto mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
  auto hz = [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); };
  // Filter m rises from edge m to edge m + 1 and falls to edge m + 2, so 80 filters need 82 edges
  // and neighbours overlap.
  std::vector<double> edges(static_cast<std::size_t>(n_mels) + 2);
  // The edges are evenly spaced in mel from 0 to 8000 Hz, half the sample rate, which makes the
  // filters wider in Hz as the frequency rises.
  for (std::size_t i = 0; i < edges.size(); ++i) edges[i] = hz(mel(8000.0) * static_cast<double>(i) / (edges.size() - 1));
  std::vector<float> out(static_cast<std::size_t>(n_mels) * N_FFT_BINS, 0.0f);
  for (std::int32_t m = 0; m < n_mels; ++m) {
    double lo = edges[m], mid = edges[m + 1], hi = edges[m + 2];
    // Gives each triangle an area of 1 over its width in Hz, so wide filters do not outweigh
    // narrow ones.
    double norm = 2.0 / (hi - lo);
    for (std::int32_t k = 0; k < N_FFT_BINS; ++k) {
      // Bins are 8000 / 200 = 40 Hz apart; bin 25 is 1000 Hz.
      double f = 8000.0 * k / (N_FFT_BINS - 1);
      double w = f <= mid ? (f - lo) / (mid - lo) : (hi - f) / (hi - mid);
      // Outside the triangle w is zero or negative and the entry keeps its 0. Rows are filters, so
      // bin 0 of filter 1 is at index 201.
      if (w > 0) out[static_cast<std::size_t>(m) * N_FFT_BINS + k] = static_cast<float>(w * norm);
    }
  }
  return out;
}

// The 256 byte tokens, " -" and " '", then made-up words (some with a leading space, as BPE
// word starts have) until the English vocabulary's 50,256 text tokens are there.
std::vector<std::string> vocabulary(bool space_token) {
  std::vector<std::string> words;
  words.reserve(TEXT_TOKENS);
  std::set<std::string> seen;
  for (int b = 0; b < 256; ++b) {
    // Leaving out the space moves the ids of all later tokens down by one; the loop below makes up
    // one more word, so the total stays the same.
    if (b == ' ' && !space_token) continue;
    words.emplace_back(1, static_cast<char>(b));
    seen.insert(words.back());
  }
  for (const char* w : {" -", " '"}) {
    words.emplace_back(w);
    seen.insert(w);
  }
  static const char* consonants = "bdfgklmnprstvz";
  static const char* vowels = "aeiou";
  for (std::uint32_t j = 0; words.size() < static_cast<std::size_t>(TEXT_TOKENS); ++j) {
    // Two successive j share one x, first with a leading space and then without. x is spelt in
    // syllables, consonant first: j = 0 gives " ba", j = 1 "ba", j = 2 " da", and j = 140 (x = 70)
    // " bada".
    std::string w = j % 2 ? "" : " ";
    std::uint32_t x = j / 2;
    // The test comes last so that x = 0 still yields a syllable.
    do {
      w += consonants[x % 14];
      x /= 14;
      w += vowels[x % 5];
      x /= 5;
    } while (x > 0);
    if (seen.insert(w).second) words.push_back(std::move(w));
  }
  return words;
}

}  // namespace

WhisperModelShape base_en_shape() { return WhisperModelShape{}; }

// Vocabulary, audio context and mel bands keep their full-size defaults. The token embedding, 32 *
// 51,864 values or about 3.3 MB at f16, therefore makes up most of the file.
WhisperModelShape test_shape() {
  return WhisperModelShape{.n_audio_state = 32, .n_audio_head = 2, .n_audio_layer = 1, .n_text_ctx = 64,
                           .n_text_state = 32, .n_text_head = 2, .n_text_layer = 1};
}

std::expected<void, std::string> write_synthetic_model(const std::filesystem::path& path,
                                                       const SyntheticModelOptions& options) {
  const WhisperModelShape& shape = options.shape;
  const WeightType type = options.type;
  // The cross-attention key and value matrices are written as t by t although they read the
  // encoder's output, which only fits when both widths agree. The check precedes the writer
  // because opening it truncates an existing file.
  if (shape.n_audio_state != shape.n_text_state) return std::unexpected(std::string("audio and text widths differ"));
  ModelWriter w(path, type, options.seed);
  if (!w.ok()) return std::unexpected("cannot write " + path.string());

  w.u32(GGML_FILE_MAGIC);
  // The values carry no names in the file; a reader tells them apart by position alone.
  for (std::int32_t v : {shape.n_vocab, shape.n_audio_ctx, shape.n_audio_state, shape.n_audio_head, shape.n_audio_layer,
                         shape.n_text_ctx, shape.n_text_state, shape.n_text_head, shape.n_text_layer, shape.n_mels,
                         static_cast<std::int32_t>(type)}) {
    w.i32(v);
  }

  w.i32(shape.n_mels);
  w.i32(N_FFT_BINS);
  w.f32s(mel_filters(shape.n_mels));

  auto words = vocabulary(options.space_token);
  w.i32(static_cast<std::int32_t>(words.size()));
  for (const auto& word : words) {
    // A length is needed because the tokens are raw bytes: the first one is a single zero byte, so
    // no terminator could mark the end.
    w.u32(static_cast<std::uint32_t>(word.size()));
    w.text(word);
  }

  using Fill = ModelWriter::Fill;
  const std::int32_t s = shape.n_audio_state;
  w.tensor("encoder.positional_embedding", {s, shape.n_audio_ctx}, false, Fill::Normal, 0.02f);
  // The inputs per output are kernel width times channels: 3 * 80 = 240 gives a spread of about
  // 0.065.
  w.tensor("encoder.conv1.weight", {3, shape.n_mels, s}, true, Fill::Normal, 1.0f / std::sqrt(3.0f * shape.n_mels));
  // The leading 1 lets the bias broadcast over the frames of the convolution's output.
  w.tensor("encoder.conv1.bias", {1, s}, false, Fill::Normal, 0.02f);
  w.tensor("encoder.conv2.weight", {3, s, s}, true, Fill::Normal, 1.0f / std::sqrt(3.0f * s));
  w.tensor("encoder.conv2.bias", {1, s}, false, Fill::Normal, 0.02f);
  for (std::int32_t i = 0; i < shape.n_audio_layer; ++i) {
    const std::string p = "encoder.blocks." + std::to_string(i);
    w.layer_norm(p + ".mlp_ln", s);
    w.mlp(p + ".mlp", s);
    w.layer_norm(p + ".attn_ln", s);
    w.attention(p + ".attn", s);
  }
  w.layer_norm("encoder.ln_post", s);

  const std::int32_t t = shape.n_text_state;
  w.tensor("decoder.positional_embedding", {t, shape.n_text_ctx}, false, Fill::Normal, 0.02f);
  // Has a row for each of the n_vocab ids, including the 1,608 beyond the stored words.
  // whisper.cpp also uses it as the output projection, so no separate tensor is written for that.
  w.tensor("decoder.token_embedding.weight", {t, shape.n_vocab}, true, Fill::Normal, 1.0f / std::sqrt(static_cast<float>(t)));
  for (std::int32_t i = 0; i < shape.n_text_layer; ++i) {
    const std::string p = "decoder.blocks." + std::to_string(i);
    w.layer_norm(p + ".mlp_ln", t);
    w.mlp(p + ".mlp", t);
    w.layer_norm(p + ".attn_ln", t);
    w.attention(p + ".attn", t);
    w.layer_norm(p + ".cross_attn_ln", t);
    // Zeroed weights draw no random numbers, so with several text layers the later ones get other
    // weights than the same seed gives otherwise. In the one-layer test shape no random tensor
    // follows, and the rest of the file is unchanged.
    w.attention(p + ".cross_attn", t, !options.decoder_hears_audio);
  }
  w.layer_norm("decoder.ln", t);

  if (!w.ok()) return std::unexpected("writing " + path.string() + " failed");
  return {};
}

}  // namespace tools
