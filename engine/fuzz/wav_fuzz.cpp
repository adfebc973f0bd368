// libFuzzer target for the WAV decoder: any bytes must give samples or one of the
// decoder's texts, never a crash, a leak or undefined behaviour (built with ASan and UBSan by
// scripts/fuzz). Where the output is small, the fused pass is also checked, bit for bit, against
// the separate steps run one after the other.
#include "engine/wav.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "wav_fuzz: %s\n", what);
  std::abort();
}

std::vector<float> reference(const engine::WavReader& reader) {
  const engine::WavSpec& spec = reader.spec();
  std::vector<float> samples;
  if (spec.format == engine::SampleFormat::Float) {
    for (std::uint64_t i = 0; i < reader.sample_count(); ++i) samples.push_back(*reader.read_float(i));
  } else {
    samples = *engine::scale_int_samples(reader, engine::int_scale_factor(spec.bits_per_sample));
  }
  if (spec.channels >= 2) samples = engine::downmix_to_mono(samples, spec.channels);
  if (spec.sample_rate == 0 || samples.empty()) {
    samples.clear();
  } else if (spec.sample_rate != engine::TARGET_SAMPLE_RATE) {
    double ratio = static_cast<double>(spec.sample_rate) / engine::TARGET_SAMPLE_RATE;
    samples = engine::resample_linear(samples, ratio, engine::resampled_length(samples.size(), ratio));
  }
  if (samples.size() < engine::MIN_SAMPLES) samples.resize(engine::MIN_SAMPLES, 0.0f);
  return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto decoded = engine::decode_wav_to_mono_16k(bytes);
  if (!decoded) {
    const std::string& e = decoded.error();
    if (e.rfind("unreadable WAV audio: ", 0) != 0 && e.rfind("corrupt WAV sample data: ", 0) != 0) fail("unknown text");
    return 0;
  }
  if (decoded->size() < engine::MIN_SAMPLES) fail("fewer than MIN_SAMPLES samples");

  auto reader = engine::WavReader::open(bytes);
  if (!reader || reader->readable_count() != reader->sample_count()) fail("decoded what the reader refuses");
  if (decoded->size() > (1u << 22)) return 0;  // keep the reference cheap
  std::vector<float> expected = reference(*reader);
  if (expected.size() != decoded->size()) fail("length differs from the separate steps");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    float a = expected[i], b = (*decoded)[i];
    // Bit for bit, except that which of two NaN operands an addition passes on is the compiler's
    // choice of operand order.
    if (std::isnan(a) && std::isnan(b)) continue;
    if (std::memcmp(&a, &b, sizeof a) != 0) fail("samples differ from the separate steps");
  }
  return 0;
}
