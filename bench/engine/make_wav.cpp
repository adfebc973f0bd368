// bench_make_wav RATE CHANNELS SECONDS OUT
// Writes a 16-bit PCM WAV of a deterministic signal (gliding tones, a little noise; each channel
// slightly different), so the engine and the references read the same audio every run.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// Writes the low `bytes` bytes of v, least significant first, as RIFF fields require on any host:
// put(f, 16, 4) gives 10 00 00 00.
void put(std::FILE* f, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s RATE CHANNELS SECONDS OUT\n", argv[0]);
    return 2;
  }
  const std::uint32_t rate = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const std::uint16_t channels = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
  const double seconds = std::strtod(argv[3], nullptr);
  // A fraction of a frame is dropped; 0.5 s at 16000 Hz is 8000 frames, or 32000 data bytes in
  // stereo.
  const std::uint64_t frames = static_cast<std::uint64_t>(seconds * rate);
  const std::uint64_t data = frames * channels * 2;
  if (data > 0xFFFFFFF0u || rate == 0 || channels == 0) {
    std::fprintf(stderr, "bench_make_wav: too long for a WAV file\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[4], "wb");
  if (!f) {
    std::perror(argv[4]);
    return 1;
  }
  std::fputs("RIFF", f);
  put(f, static_cast<std::uint32_t>(36 + data), 4);
  std::fputs("WAVEfmt ", f);
  put(f, 16, 4);
  put(f, 1, 2);
  put(f, channels, 2);
  put(f, rate, 4);
  put(f, rate * channels * 2, 4);
  put(f, channels * 2, 2);
  put(f, 16, 2);
  std::fputs("data", f);
  put(f, static_cast<std::uint32_t>(data), 4);

  std::vector<std::int16_t> block;
  std::uint32_t noise = 12345;
  double phase[2] = {0, 0};
  for (std::uint64_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    double f0 = 180 + 120 * std::sin(2 * std::numbers::pi * 0.31 * t);  // a gliding voice-like pitch
    // The phase is accumulated step by step because the pitch glides between 60 and 300 Hz; this
    // keeps the wave continuous.
    phase[0] += 2 * std::numbers::pi * f0 / rate;
    phase[1] += 2 * std::numbers::pi * 2.7 * f0 / rate;
    double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 1.7 * t);
    for (std::uint16_t c = 0; c < channels; ++c) {
      // Unsigned wrap-around is intended, and the fixed seed repeats the sequence every run.
      // Drawing once per channel gives each channel its own noise.
      noise = noise * 1664525u + 1013904223u;
      // The top 24 bits scale to [0, 1), so n lies within ±0.01.
      double n = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.02;
      double v = envelope * (0.25 * std::sin(phase[0] + 0.1 * c) + 0.1 * std::sin(phase[1])) + n;
      block.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767)));
    }
    // Flushing in blocks bounds the memory a long signal needs.
    if (block.size() >= 65536) {
      std::fwrite(block.data(), 2, block.size(), f);
      block.clear();
    }
  }
  // Writes the remainder below the block threshold.
  std::fwrite(block.data(), 2, block.size(), f);
  // Closing flushes stdio's buffer, so a failure there must reach the exit status.
  return std::fclose(f) == 0 ? 0 : 1;
}
