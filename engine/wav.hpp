// WAV decoding and resampling: WAV bytes in, mono 32-bit float samples at 16 kHz
// out, at least 1.1 s of them. The RIFF reader is our own (ARCHITECTURE.md: the failure texts and
// the per-sample failure rule are fixed, and a library reader would hide truncated data).
#pragma once

#include "engine/expected.hpp"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <span>
#include <string>
#include <vector>

namespace engine {

inline constexpr std::uint32_t TARGET_SAMPLE_RATE = 16'000;
inline constexpr std::uint64_t MIN_SAMPLES = 17'600;
// The most samples a decoding may produce (12 hours at 16 kHz, 2.8 GB of floats); a WAV that
// would need more is refused with a text rather than an allocation that cannot be made. It also
// keeps the count within the recogniser's int sample count.
inline constexpr std::uint64_t MAX_OUTPUT_SAMPLES = std::uint64_t{TARGET_SAMPLE_RATE} * 60 * 60 * 12;

enum class SampleFormat { Int, Float };

struct WavSpec {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  SampleFormat format = SampleFormat::Int;
};

// Reads a RIFF WAVE file held in memory. Accepts integer PCM of 8 (unsigned), 16, 24 and 32 bits
// and 32-bit IEEE float, plain or in an extensible format header, any channel count and rate.
// The bytes must outlive the reader.
class WavReader {
 public:
  // Fails with the reader's text when the bytes are not a WAV file it accepts.
  [[nodiscard]] static expected<WavReader, std::string> open(std::span<const std::uint8_t> bytes);

  [[nodiscard]] const WavSpec& spec() const { return spec_; }
  // Samples in the data chunk, channels interleaved, counting a partial last one. None with
  // zero channels (there are no frames to read).
  [[nodiscard]] std::uint64_t sample_count() const { return sample_count_; }
  // Sample i in file order: integer PCM centred on zero (8-bit shifted to signed), or the reader's
  // text when the sample cannot be read (data cut short, a partial sample).
  [[nodiscard]] expected<std::int32_t, std::string> read_int(std::uint64_t i) const;
  [[nodiscard]] expected<float, std::string> read_float(std::uint64_t i) const;
  // Index of the first sample that cannot be read, or sample_count() when all can.
  [[nodiscard]] std::uint64_t readable_count() const { return readable_count_; }

  // The data bytes present in memory (a truncated chunk gives fewer than it declares).
  [[nodiscard]] std::span<const std::uint8_t> data() const { return data_; }
  [[nodiscard]] unsigned bytes_per_sample() const { return spec_.bits_per_sample / 8u; }

 private:
  [[nodiscard]] std::string read_failure(std::uint64_t i) const;
  WavSpec spec_;
  std::span<const std::uint8_t> data_;
  std::uint32_t declared_data_size_ = 0;
  std::uint64_t sample_count_ = 0;
  std::uint64_t readable_count_ = 0;
};

// A std::allocator that leaves floats uninitialised on resize: the decoder writes every sample
// once, so zeroing them first would be a wasted pass over the output.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Decoded samples: mono, 16 kHz.
using Samples = std::vector<float, UninitializedAllocator<float>>;

// Mono samples at TARGET_SAMPLE_RATE, at least MIN_SAMPLES, or the decoder's error text
// ("unreadable WAV audio: ...", "corrupt WAV sample data: ..."). Scaling, down-mix and
// resampling are fused into one pass over the output, with the arithmetic of the three functions
// below, so no intermediate list is made.
[[nodiscard]] expected<Samples, std::string> decode_wav_to_mono_16k(std::span<const std::uint8_t> bytes);

// The separate steps one by one (the reference that decode_wav_to_mono_16k is checked against).
[[nodiscard]] expected<std::vector<float>, std::string> scale_int_samples(const WavReader& reader, float factor);
[[nodiscard]] std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint64_t channels);
[[nodiscard]] std::vector<float> resample_linear(std::span<const float> samples, double ratio, std::uint64_t out_len);

// 2^-(b-1) with b the bits clamped to 8..32.
[[nodiscard]] float int_scale_factor(std::uint16_t bits_per_sample);
// floor(n / ratio) as an index: never negative, saturating at the largest index value.
[[nodiscard]] std::uint64_t resampled_length(std::uint64_t n, double ratio);
// A double converted to an unsigned index: negative and NaN give 0, too large the largest value.
[[nodiscard]] std::uint64_t index_from_double(double value);

}  // namespace engine
