// WAV decoding and resampling.
#include "engine/tests/test_support.hpp"
#include "engine/wav.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iterator>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace engine {
namespace {

using testing::wav16;
using testing::wav_bytes;
using testing::WavOptions;
using Bytes = std::vector<std::uint8_t>;

// Writes only the low width bytes of each value, lowest first: 0x800000 at width 3 gives 00 00 80.
Bytes le_bytes(std::initializer_list<std::uint32_t> values, int width) {
  Bytes out;
  for (auto v : values) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return out;
}

Bytes float_bytes(std::initializer_list<float> values) {
  Bytes out;
  for (float v : values) {
    auto u = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  }
  return out;
}

// Steps of 37 make neighbouring samples differ, so a shifted index shows. Values stay within
// -10000..9999 and wrap first at index 541, where 20017 % 20000 - 10000 gives -9983.
std::vector<std::int16_t> ramp(std::size_t n) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
  return s;
}

// A decoded sample list in brief: its length and a few samples by index.
struct Expect {
  std::size_t size;
  std::vector<std::pair<std::size_t, float>> at;
  std::size_t zeros_from = 0;  // every sample from here on is 0 (0: not checked)
};

struct DecodeCase {
  const char* name;
  Bytes wav;
  Expect expect;
};

// Every row expects at least 17,600 samples, 1.1 s at 16 kHz, because shorter audio is filled up
// with zeros after resampling.
TEST(DecodeWav, DecodesTheFormatsDownMixesResamplesAndFillsUp) {
  std::vector<std::int16_t> pairs;  // 96,000 stereo frames: left 2i, right 4i (mod 30000)
  for (int i = 0; i < 96000; ++i) {
    pairs.push_back(static_cast<std::int16_t>((2 * i) % 30000));
    pairs.push_back(static_cast<std::int16_t>((4 * i) % 30000));
  }
  // Gives the expected value for an input frame, not an output index. At 48 kHz output i comes
  // from frame 3i, so output 1 is frame 3: left 6, right 12, mean 9 / 32768. The last output,
  // 31999, is frame 95997.
  auto stereo_mono = [](int frame) {
    return (static_cast<float>((2 * frame) % 30000) / 32768.0f + static_cast<float>((4 * frame) % 30000) / 32768.0f) / 2.0f;
  };
  // At 8 kHz each output moves half an input sample. Output 1 lies between 0 and 1000 and gives
  // 500; output 19 lies at 9.5, past the last sample, and repeats 9000.
  std::vector<std::int16_t> eight_k = {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000};
  std::vector<std::int16_t> short_one(8000, 0);
  short_one[0] = 16384;
  short_one[1] = -32768;
  // A non-zero last sample shows that the zero fill starts right after it, at index 8000, and
  // overwrites nothing.
  short_one[7999] = 100;

  // Because zeros_from 0 means unchecked, the silent rows test sample 0 by value and start the
  // zero check at 1. In the three-channel row the seventh sample is divided by one, the samples
  // present, not by three: 9000 stays 9000. The 0xFFFFFFFF rate makes the ratio about 268,435, so
  // 100 samples shrink to a length of 0 and only the fill remains.
  std::vector<DecodeCase> cases = {
      {"16 kHz mono, 8,000 samples: scaled, then 9,600 zeros", wav16(16000, 1, short_one),
       {17600, {{0, 0.5f}, {1, -1.0f}, {7999, 100 / 32768.0f}}, 8000}},
      {"16 kHz mono, 40,000 samples pass unchanged in length", wav16(16000, 1, ramp(40000)),
       {40000, {{39999, static_cast<float>(ramp(40000)[39999]) / 32768.0f}}}},
      {"48 kHz stereo: pairs averaged, every third taken", wav16(48000, 2, pairs),
       {32000, {{0, stereo_mono(0)}, {1, stereo_mono(3)}, {31999, stereo_mono(95997)}}}},
      {"44.1 kHz mono, 44,100 samples give 16,000", wav16(44100, 1, ramp(44100)), {17600, {}, 16000}},
      {"8 kHz mono, 10 samples give 20, then zeros", wav16(8000, 1, eight_k),
       {17600,
        {{0, 0.0f}, {1, 500 / 32768.0f}, {2, 1000 / 32768.0f}, {18, 9000 / 32768.0f}, {19, 9000 / 32768.0f}},
        20}},
      {"32-bit float passes through unscaled, 1.5 included", wav_bytes({.format_tag = 3, .bits = 32}, float_bytes({1.5f, -2.25f})),
       {17600, {{0, 1.5f}, {1, -2.25f}}, 2}},
      {"8-bit is unsigned, scaled by 1/128", wav_bytes({.bits = 8}, Bytes{0, 128, 255, 192}),
       {17600, {{0, -1.0f}, {1, 0.0f}, {2, 127 / 128.0f}, {3, 0.5f}}, 4}},
      {"24-bit", wav_bytes({.bits = 24}, le_bytes({0x400000, 0x800000, 0xFFFFFF}, 3)),
       {17600, {{0, 0.5f}, {1, -1.0f}, {2, -1 / 8388608.0f}}, 3}},
      {"32-bit integer", wav_bytes({.bits = 32}, le_bytes({0x40000000u, 0x80000000u}, 4)),
       {17600, {{0, 0.5f}, {1, -1.0f}}, 2}},
      {"extensible header around 16-bit PCM", wav_bytes({.format_tag = 0xFFFE}, le_bytes({16384}, 2)),
       {17600, {{0, 0.5f}}, 1}},
      {"a chunk before the data is skipped, pad byte included",
       wav_bytes({.extra_chunk_before_data = true}, le_bytes({16384}, 2)), {17600, {{0, 0.5f}}, 1}},
      {"three channels, seven samples: the last frame is the seventh sample alone",
       wav16(16000, 3, {300, 600, 900, 3000, 3000, 3000, 9000}),
       {17600, {{0, 600 / 32768.0f}, {1, 3000 / 32768.0f}, {2, 9000 / 32768.0f}}, 3}},
      {"a rate of 0 gives silence", wav16(0, 1, ramp(1000)), {17600, {{0, 0.0f}}, 1}},
      {"zero channels give silence", wav_bytes({.channels = 0}, le_bytes({16384, 16384}, 2)), {17600, {{0, 0.0f}}, 1}},
      {"no samples give silence", wav16(16000, 1, {}), {17600, {{0, 0.0f}}, 1}},
      {"an absurd rate leaves nothing to resample", wav16(0xFFFFFFFFu, 1, ramp(100)), {17600, {{0, 0.0f}}, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto samples = decode_wav_to_mono_16k(c.wav);
    // ASSERT, because the lines below read the value and then index into it. It leaves the whole
    // test, so later rows do not run after a failure here.
    ASSERT_TRUE(samples.has_value()) << samples.error();
    ASSERT_EQ(samples->size(), c.expect.size);
    // Exact equality works because the scale factors are powers of two and the chosen values lose
    // nothing in float.
    for (auto [i, v] : c.expect.at) EXPECT_EQ((*samples)[i], v) << "sample " << i;
    if (c.expect.zeros_from) {
      for (std::size_t i = c.expect.zeros_from; i < samples->size(); ++i) ASSERT_EQ((*samples)[i], 0.0f) << "sample " << i;
    }
  }
}

// The prefix tells two kinds of refusal apart: "unreadable" for a header, layout or length that is
// not accepted, "corrupt" for sample bytes that are missing or cut off.
TEST(DecodeWav, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    Bytes wav;
    std::string prefix;
  };
  Bytes not_riff(64, 'x');
  Bytes list_past_end = wav16(16000, 1, ramp(10));
  // 36 is 12 bytes of RIFF header, 8 of chunk header and 16 of fmt body. The added LIST chunk
  // claims 65,535 bytes and has three.
  list_past_end.resize(36);  // keep RIFF header and fmt chunk, then a chunk that claims too much
  for (auto b : Bytes{'L', 'I', 'S', 'T', 0xFF, 0xFF, 0x00, 0x00, 1, 2, 3}) list_past_end.push_back(b);
  Bytes header_only = wav16(16000, 1, {});
  header_only.resize(36);  // the RIFF header and the fmt chunk
  // The data chunk is whole and empty, so only its place before any fmt chunk is left to refuse.
  Bytes data_first = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0};
  // A rate of 0 gives silence elsewhere, yet the 24-bit row shows that a stray fourth byte is
  // still reported. In the last row 2,800,000 samples at 1 Hz would grow to 44.8 billion at 16
  // kHz, against 691.2 million for 12 hours, so a file under 6 MB must be refused by its resulting
  // length.
  std::vector<Case> cases = {
      {"an empty body", {}, "unreadable WAV audio: "},
      {"bytes that are not a WAV file", not_riff, "unreadable WAV audio: "},
      {"a RIFF file of another form", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "unreadable WAV audio: "},
      {"a chunk length past the end", list_past_end, "unreadable WAV audio: "},
      {"the data chunk before the format", data_first, "unreadable WAV audio: "},
      {"no data chunk", header_only, "unreadable WAV audio: "},
      {"a short fmt chunk", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 2, 0, 0, 0, 1, 0},
       "unreadable WAV audio: "},
      {"an unknown format tag", wav_bytes({.format_tag = 0x55}, le_bytes({1}, 2)), "unreadable WAV audio: "},
      {"12-bit integers", wav_bytes({.bits = 12}, le_bytes({1}, 2)), "unreadable WAV audio: "},
      {"64-bit floats", wav_bytes({.format_tag = 3, .bits = 64}, Bytes(8, 0)), "unreadable WAV audio: "},
      {"a truncated data chunk", wav_bytes({.declared_data_size = 4000}, le_bytes({1, 2, 3}, 2)), "corrupt WAV sample data: "},
      {"an absurd data size", wav_bytes({.declared_data_size = 0xFFFFFFFFu}, le_bytes({1, 2, 3}, 2)),
       "corrupt WAV sample data: "},
      {"a partial last sample", wav_bytes({}, Bytes{1, 0, 2, 0, 3}), "corrupt WAV sample data: "},
      {"a partial 24-bit sample at a rate of 0", wav_bytes({.sample_rate = 0, .bits = 24}, Bytes{1, 2, 3, 4}),
       "corrupt WAV sample data: "},
      {"more than 12 hours at 16 kHz", wav16(1, 1, std::vector<std::int16_t>(2'800'000, 7)), "unreadable WAV audio: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto samples = decode_wav_to_mono_16k(c.wav);
    ASSERT_FALSE(samples.has_value());
    EXPECT_TRUE(samples.error().starts_with(c.prefix)) << samples.error();
    EXPECT_GT(samples.error().size(), c.prefix.size()) << "the reader's own text follows the prefix";
  }
}

// Samples count from 0. Six bytes hold samples 0 to 2, so 3 is the first one missing; five bytes
// hold 0 and 1 and half of 2.
TEST(DecodeWav, ReportsTheFirstSampleThatCannotBeRead) {
  auto truncated = decode_wav_to_mono_16k(wav_bytes({.declared_data_size = 4000}, le_bytes({1, 2, 3}, 2)));
  EXPECT_EQ(truncated.error(),
            "corrupt WAV sample data: the data chunk declares 4000 bytes but the file holds only 6: sample 3 is cut off");
  auto partial = decode_wav_to_mono_16k(wav_bytes({}, Bytes{1, 0, 2, 0, 3}));
  EXPECT_EQ(partial.error(),
            "corrupt WAV sample data: the data ends in the middle of sample 2 (5 bytes of data, 2 bytes per sample)");
}

// The fused pass must give, bit for bit, what the three separate steps give one after the other.
TEST(DecodeWav, FusedPassEqualsTheSeparateStepsBitForBit) {
  // The fixed seed repeats the same cases on each run. All draws share this generator, so adding
  // one changes the data of every case after it.
  std::mt19937 random(7);
  // 16000 skips resampling, 15999 and 16001 sit just beside it with ratios close to 1, and 1 and 3
  // stretch the audio thousands of times.
  const std::uint32_t rates[] = {16000, 8000, 11025, 22050, 44100, 48000, 96000, 1, 3, 15999, 16001, 192000};
  struct Layout {
    std::uint16_t tag, bits;
  };
  const Layout layouts[] = {{1, 8}, {1, 16}, {1, 24}, {1, 32}, {3, 32}};
  for (std::uint32_t rate : rates) {
    for (std::uint16_t channels : {1, 2, 3, 6}) {
      for (auto layout : layouts) {
        // At 1 Hz twenty mono frames already become 320,000 samples; 3,000 would become 48
        // million.
        std::size_t frames = 1 + random() % (rate < 1000 ? 20 : 3000);  // low rates multiply the length
        // At most channels - 1 samples are taken off, so the last frame keeps at least one and
        // count never reaches 0.
        std::size_t count = frames * channels - (channels > 1 ? random() % channels : 0);  // short last frame too
        Bytes data(count * (layout.bits / 8));
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        if (layout.tag == 3) {  // finite floats, some outside -1..1
          for (std::size_t i = 0; i < count; ++i) {
            float f = std::uniform_real_distribution<float>(-4, 4)(random);
            std::memcpy(data.data() + 4 * i, &f, 4);
          }
        }
        SCOPED_TRACE(::testing::Message() << rate << " Hz, " << channels << " ch, tag " << layout.tag << ", "
                                          << layout.bits << " bits, " << count << " samples");
        Bytes wav = wav_bytes({.format_tag = layout.tag, .channels = channels, .sample_rate = rate, .bits = layout.bits}, data);

        auto reader = WavReader::open(wav);
        ASSERT_TRUE(reader.has_value());
        std::vector<float> samples;
        // The reference follows the order the fused pass must match: read, downmix, resample,
        // fill. Floats are taken as they are, integers are scaled.
        if (layout.tag == 3) {
          for (std::uint64_t i = 0; i < reader->sample_count(); ++i) samples.push_back(*reader->read_float(i));
        } else {
          samples = *scale_int_samples(*reader, int_scale_factor(layout.bits));
        }
        if (channels >= 2) samples = downmix_to_mono(samples, channels);
        if (rate != 16000) {
          // The ratio is input samples per output sample, 3 for 48 kHz. The length comes from the
          // downmixed list, so it counts frames, not interleaved samples.
          double ratio = static_cast<double>(rate) / 16000;
          samples = resample_linear(samples, ratio, resampled_length(samples.size(), ratio));
        }
        // Filling comes last; zeros added before resampling would be resampled too and change the
        // length.
        if (samples.size() < MIN_SAMPLES) samples.resize(MIN_SAMPLES, 0.0f);

        auto fused = decode_wav_to_mono_16k(wav);
        ASSERT_TRUE(fused.has_value()) << fused.error();
        ASSERT_EQ(fused->size(), samples.size());
        // memcmp is stricter than ==, since it tells -0.0 from 0.0. Reordering arithmetic in
        // either path can change the last bit and fail here.
        ASSERT_EQ(std::memcmp(fused->data(), samples.data(), samples.size() * sizeof(float)), 0);
      }
    }
  }
}

TEST(Resampling, LengthsAndIndexConversions) {
  EXPECT_EQ(resampled_length(44100, 44100.0 / 16000), 16000u);
  EXPECT_EQ(resampled_length(96000, 3.0), 32000u);
  EXPECT_EQ(resampled_length(10, 0.5), 20u);
  // The quotient, 1e300, is far beyond 64 bits. Casting such a double to an integer is undefined
  // in C++, so the length must be capped first.
  EXPECT_EQ(resampled_length(1, 1e-300), std::numeric_limits<std::uint64_t>::max());

  struct Case {
    double value;
    std::uint64_t index;
  };
  // Fractions are cut off, negative values give 0 and values too large give the maximum. NaN needs
  // care: it fails every ordering comparison, so a test for value < 0 alone would let it through
  // to the cast.
  const Case cases[] = {{-1.0, 0},
                        {-0.0, 0},
                        {std::nan(""), 0},
                        {2.75, 2},
                        {1e30, std::numeric_limits<std::uint64_t>::max()},
                        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max()}};
  for (auto c : cases) EXPECT_EQ(index_from_double(c.value), c.index) << c.value;

  struct Factor {
    std::uint16_t bits;
    float factor;
  };
  // The factor is 1 / 2^(bits - 1), so 16 bits give 1 / 32768. The last two rows show widths
  // outside 8..32 taking the factor of the nearer end.
  const Factor factors[] = {{8, 1 / 128.0f}, {16, 1 / 32768.0f}, {24, 1 / 8388608.0f}, {32, 1 / 2147483648.0f},
                            {4, 1 / 128.0f}, {64, 1 / 2147483648.0f}};
  for (auto f : factors) EXPECT_EQ(int_scale_factor(f.bits), f.factor) << f.bits;
}

// Output 7 lies at 7 * 0.5 = 3.5; there is no sample 4 to blend with, so it repeats 3 instead of
// reading past the end.
TEST(Resampling, UpsamplingLeansOnTheLastSample) {
  std::vector<float> in = {0, 1, 2, 3};
  auto out = resample_linear(in, 0.5, 8);
  EXPECT_EQ(out, (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3}));
  EXPECT_EQ(downmix_to_mono(std::vector<float>{1, 2, 3, 4, 5, 6, 7}, 3), (std::vector<float>{2, 5, 7}));
  EXPECT_TRUE(downmix_to_mono(std::vector<float>{}, 2).empty());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The web UI writes its recordings with its own WAV encoder; the same bytes (a fixture its tests
// check it against) must decode here to exactly the samples it encoded.
TEST(DecodeWav, ReadsWhatThePageWrites) {
  std::ifstream in(WEBUI_WAV_FIXTURE, std::ios::binary);
  ASSERT_TRUE(in) << WEBUI_WAV_FIXTURE;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> encoded;
  // Must stay the same formula as the one behind the fixture. As 4099 is odd, the 1,600 values are
  // all different modulo 65536, so swapped or shifted samples show.
  for (int i = 0; i < 1600; ++i) encoded.push_back(static_cast<std::int16_t>((i * 4099) % 65536 - 32768));
  // The ends of the 16-bit range and zero are added by hand, which makes 1,603 samples.
  encoded.insert(encoded.end(), {-32768, 0, 32767});

  auto decoded = decode_wav_to_mono_16k(bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->size(), MIN_SAMPLES);  // zero-filled up to the minimum length
  // Comparing index by index holds only if the fixture is 16 kHz mono; any other rate or channel
  // count would move the samples.
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    ASSERT_EQ((*decoded)[i], static_cast<float>(encoded[i]) / 32768.0f) << "sample " << i;
  }
  for (std::size_t i = encoded.size(); i < decoded->size(); ++i) ASSERT_EQ((*decoded)[i], 0.0f) << "sample " << i;
}

}  // namespace
}  // namespace engine
