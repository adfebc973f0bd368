// engine_bench_decode WAV [REPEATS]
// Reads WAV into memory, then times decode_wav_to_mono_16k on it (the best of REPEATS runs,
// default 3) and prints "<seconds> <output samples>". Reading the file is not timed.
#include "engine/wav.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WAV [REPEATS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
  in.seekg(0);
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  double best = 1e30;
  std::size_t samples = 0;
  for (int r = 0; r < repeats; ++r) {
    auto start = std::chrono::steady_clock::now();
    auto decoded = engine::decode_wav_to_mono_16k(bytes);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!decoded) {
      std::fprintf(stderr, "%s\n", decoded.error().c_str());
      return 1;
    }
    samples = decoded->size();
    best = std::min(best, seconds);
  }
  std::printf("%.4f %zu\n", best, samples);
  return 0;
}
