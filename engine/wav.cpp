// WAV decoding (wav.hpp). One file past 400 lines: the fused pass and the separate steps it is
// checked against bit for bit share the reader and the sample loaders, and stay side by side.
#include "engine/wav.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <type_traits>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace engine {

namespace {

// parse_fmt accepts two encodings, and the extensible tag is only a wrapper: the real tag then
// sits at byte 24 of the chunk, in front of the fixed GUID tail below.
constexpr std::uint16_t FORMAT_PCM = 0x0001;
constexpr std::uint16_t FORMAT_IEEE_FLOAT = 0x0003;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
// The tail of the KSDATAFORMAT_SUBTYPE_* GUIDs after their first two bytes (the format tag).
constexpr std::array<std::uint8_t, 14> SUBFORMAT_TAIL = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The reader's texts: pieces of text and whole numbers joined.
template <class... Parts>
std::string text(const Parts&... parts) {
  // Every arithmetic argument goes through std::to_string, so a lone char would come out as its
  // code number. Strings and literals are appended as they are.
  std::string out;
  auto add = [&out](const auto& part) {
    if constexpr (std::is_arithmetic_v<std::decay_t<decltype(part)>>) {
      out += std::to_string(part);
    } else {
      out += part;
    }
  };
  (add(parts), ...);
  return out;
}

std::string hex(unsigned value, int digits) {
  char buf[16];
  // The value is padded with zeros to at least `digits` places, so hex(0x55, 4) gives "0055". An
  // unsigned needs at most 8 digits, and snprintf cuts anything that would overrun the buffer.
  std::snprintf(buf, sizeof buf, "%0*x", digits, value);
  return buf;
}

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters. The
// caller makes sure the bytes exist.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not land
  // in the sign bit of an int.
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// A chunk id as printable ASCII for the texts (the texts go into JSON, which needs valid UTF-8).
std::string chunk_name(const std::uint8_t* p) {
  // The bytes 'a', 'b', 0x00, 0xFF come out as ab\x00\xff. Exactly four bytes are read, whatever
  // they hold.
  std::string out;
  for (int i = 0; i < 4; ++i) {
    if (p[i] >= 32 && p[i] < 127) {
      out += static_cast<char>(p[i]);
    } else {
      out += "\\x" + hex(p[i], 2);
    }
  }
  return out;
}

expected<WavSpec, std::string> parse_fmt(const std::uint8_t* p, std::uint32_t size) {
  // open has already checked that `size` bytes are present, so only the claimed length is tested
  // here. Bytes 8 to 13, the byte rate and block alignment, are not read: sample positions follow
  // from the bit depth alone.
  if (size < 16) return unexpected(text("the fmt chunk has ", size, " bytes, fewer than the 16 it needs"));
  std::uint16_t tag = le16(p);
  WavSpec spec;
  spec.channels = le16(p + 2);
  spec.sample_rate = le32(p + 4);
  spec.bits_per_sample = le16(p + 14);
  if (tag == FORMAT_EXTENSIBLE) {
    // The sub-format GUID takes bytes 24 to 39, hence the 40. Its first two bytes are the tag and
    // the other 14, from byte 26, must equal SUBFORMAT_TAIL.
    if (size < 40) {
      return unexpected(text("the extensible fmt chunk has ", size, " bytes, fewer than the 40 it needs"));
    }
    std::uint16_t valid_bits = le16(p + 18);
    if (!std::equal(SUBFORMAT_TAIL.begin(), SUBFORMAT_TAIL.end(), p + 26)) {
      return unexpected(std::string("unsupported extensible sub-format (only PCM and IEEE float)"));
    }
    // Zero valid bits counts as not stated. Anything else must fill the container, because the
    // loaders scale by the container's width: 24 valid bits in 32 are refused.
    if (valid_bits != 0 && valid_bits != spec.bits_per_sample) {
      return unexpected(text("unsupported sample layout: ", valid_bits, " valid bits in ", spec.bits_per_sample,
                             "-bit containers"));
    }
    // From here on plain and extensible headers take the same checks. A sub-format that is itself
    // 0xFFFE ends in the last branch as unsupported.
    tag = le16(p + 24);
  }
  if (tag == FORMAT_PCM) {
    spec.format = SampleFormat::Int;
    // With only these sizes let through, bytes_per_sample() is 1 to 4, which is what lets open
    // divide by it and lets the loaders treat 32 bits as the default case.
    if (spec.bits_per_sample != 8 && spec.bits_per_sample != 16 && spec.bits_per_sample != 24 &&
        spec.bits_per_sample != 32) {
      return unexpected(text("unsupported integer sample size: ", spec.bits_per_sample, " bits"));
    }
  } else if (tag == FORMAT_IEEE_FLOAT) {
    spec.format = SampleFormat::Float;
    if (spec.bits_per_sample != 32) {
      return unexpected(text("unsupported float sample size: ", spec.bits_per_sample, " bits"));
    }
  } else {
    return unexpected(text("unsupported format tag 0x", hex(tag, 4), " (only PCM and IEEE float)"));
  }
  return spec;
}

// --- sample loaders: sample i of the data as a float, scaled by the bit depth's factor ---------------------

struct LoadU8 {
  const std::uint8_t* d;
  float factor;
  // 8-bit WAV samples are unsigned with silence at 128. With the factor 1/128, byte 0 gives -1.0,
  // 128 gives 0 and 255 gives 127/128.
  float operator()(std::uint64_t i) const { return static_cast<float>(std::int32_t{d[i]} - 128) * factor; }
};
struct LoadI16 {
  const std::uint8_t* d;
  float factor;
  float operator()(std::uint64_t i) const {
    // The cast to int16_t brings back the sign: bytes 00 80 read as 0x8000, become -32768 and
    // scale to -1.0 with the factor 2^-15.
    return static_cast<float>(static_cast<std::int16_t>(le16(d + 2 * i))) * factor;
  }
};
struct LoadI24 {
  const std::uint8_t* d;
  float factor;
  float operator()(std::uint64_t i) const {
    const std::uint8_t* p = d + 3 * i;
    std::uint32_t u = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    // The bytes FF FF FF give 0x00FFFFFF; shifted up that is 0xFFFFFF00, or -256, and the
    // arithmetic shift back down gives -1.
    std::int32_t v = static_cast<std::int32_t>(u << 8) >> 8;  // sign-extend
    return static_cast<float>(v) * factor;
  }
};
struct LoadI32 {
  const std::uint8_t* d;
  float factor;
  // A float holds 24 significant bits, so large values are rounded in the conversion: 2147483647
  // becomes 2^31 and scales to exactly 1.0. scale_int_samples converts in the same order and so
  // rounds alike.
  float operator()(std::uint64_t i) const { return static_cast<float>(static_cast<std::int32_t>(le32(d + 4 * i))) * factor; }
};
struct LoadF32 {
  const std::uint8_t* d;
  // The stored bits are taken as they are, with no factor and no clamping, so values beyond 1.0
  // and NaN pass through.
  float operator()(std::uint64_t i) const { return std::bit_cast<float>(le32(d + 4 * i)); }
};

std::int32_t int_sample(const std::uint8_t* d, unsigned bytes, std::uint64_t i) {
  // The unscaled counterpart of the integer loaders, with the width chosen at run time for
  // read_int. Both must decode a sample to the same integer, or the fused pass and the separate
  // steps drift apart.
  const std::uint8_t* p = d + bytes * i;
  switch (bytes) {
    case 1: return std::int32_t{p[0]} - 128;
    case 2: return static_cast<std::int16_t>(le16(p));
    case 3: return static_cast<std::int32_t>((std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16)) << 8) >> 8;
    default: return static_cast<std::int32_t>(le32(p));
  }
}

// --- the fused pass ----------------------------------------------------------------------------

// Mono sample k of `n` interleaved samples over `channels` (>= 2): the frame's samples added in
// order as floats, divided by the frame's own length (a short last frame included).
template <class Load>
struct Downmix {
  Load load;
  std::uint64_t n;
  std::uint64_t channels;
  std::uint64_t full_frames;  // n / channels
  float operator()(std::uint64_t k) const {
    // With n = 7 and 3 channels there are 2 full frames; k = 2 starts at sample 6 and has count 1,
    // so that sample is divided by 1. k must stay below the rounded-up frame count, or n - start
    // wraps around.
    std::uint64_t start = k * channels;
    std::uint64_t count = k < full_frames ? channels : n - start;
    // Float addition depends on order, so the sum starts from the first sample and goes up by
    // channel, just as downmix_to_mono does.
    float sum = load(start);
    for (std::uint64_t c = 1; c < count; ++c) sum += load(start + c);
    return sum / static_cast<float>(count);
  }
};

// The two-channel case of Downmix without its inner loop, giving the same values. With an odd n
// the last frame has one sample: for n = 5, k = 2 returns sample 4 alone.
template <class Load>
struct DownmixStereo {
  Load load;
  std::uint64_t full_frames;
  float operator()(std::uint64_t k) const {
    if (k < full_frames) return (load(2 * k) + load(2 * k + 1)) / 2.0f;
    return load(2 * k) / 1.0f;
  }
};

// resample_linear's arithmetic over a mono sample source of length n >= 1, for the outputs
// [begin, end).
template <class Mono>
void resample_into(const Mono& mono, std::uint64_t n, double ratio, float* out, std::uint64_t begin, std::uint64_t end) {
  const std::uint64_t last = n - 1;
  for (std::uint64_t i = begin; i < end; ++i) {
    // The position is computed from the index rather than added up step by step, so rounding
    // errors do not build up and a stretch starting at any `begin` gets the same positions as a
    // run from zero.
    double pos = static_cast<double>(i) * ratio;
    // floor(pos) as an index. pos is never negative; below 2^63 truncation is the floor and one
    // instruction, where std::floor is a library call on baseline x86-64.
    std::uint64_t k = pos < 0x1p63 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(pos))
                                   : index_from_double(std::floor(pos));
    // Both neighbours are clamped to the last sample. With ratio 0.5 and n = 2, output 1 lies at
    // 0.5, halfway between the two samples, while output 3 lies at 1.5 and has sample 1 on both
    // sides, so the end is held.
    std::uint64_t i0 = std::min(k, last);
    // index_from_double can return the largest index, where k + 1 would wrap to 0 and pick the
    // first sample.
    std::uint64_t i1 = k == std::numeric_limits<std::uint64_t>::max() ? last : std::min(k + 1, last);
    float frac = static_cast<float>(pos - static_cast<double>(k));
    float s0 = mono(i0);
    float s1 = mono(i1);
    out[i] = (s1 - s0) * frac + s0;
  }
}

template <class Mono>
void convert_into(const Mono& mono, std::uint64_t n, std::uint32_t rate, float* out, std::uint64_t begin,
                  std::uint64_t end) {
  // At the target rate the outputs are the mono samples themselves, so `end` must not pass n. The
  // caller's output length sees to that.
  if (rate == TARGET_SAMPLE_RATE) {
    for (std::uint64_t k = begin; k < end; ++k) out[k] = mono(k);
  } else {
    // The ratio is source samples per output sample, 2.75625 for 44.1 kHz. It has to be the same
    // quotient that decode_wav_to_mono_16k used for the output length.
    resample_into(mono, n, static_cast<double>(rate) / TARGET_SAMPLE_RATE, out, begin, end);
  }
}

template <class Load>
void channels_into(const Load& load, std::uint64_t n, std::uint64_t channels, std::uint32_t rate, float* out,
                   std::uint64_t begin, std::uint64_t end) {
  // One channel is mono already, so the loader itself serves as the source. The other branches
  // wrap it in a down-mix and pass the frame count, rounded up, as the source length. The choice
  // is made once per stretch, outside the sample loop.
  if (channels <= 1) {
    convert_into(load, n, rate, out, begin, end);
  } else if (channels == 2) {
    convert_into(DownmixStereo<Load>{load, n / 2}, (n + 1) / 2, rate, out, begin, end);
  } else {
    convert_into(Downmix<Load>{load, n, channels, n / channels}, (n + channels - 1) / channels, rate, out, begin, end);
  }
}

// Each output sample depends on its index alone, so long outputs are filled by several threads,
// each taking one stretch; the result is the same as from one thread.
constexpr std::uint64_t PARALLEL_FROM = std::uint64_t{1} << 20;  // about 65 s at 16 kHz

template <class Fill>
void fill_in_parallel(std::uint64_t n, const Fill& fill) {
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1,
  // which means no helper threads.
  const std::uint64_t threads = std::clamp<std::uint64_t>(std::thread::hardware_concurrency(), 1, 8);
  if (n < PARALLEL_FROM || threads == 1) return fill(std::uint64_t{0}, n);
  // Rounded up so that no more than `threads` stretches cover everything: 2,000,003 outputs over 8
  // threads give stretches of 250,001, and the last one has 249,996.
  const std::uint64_t stretch = (n + threads - 1) / threads;
  std::vector<std::thread> helpers;
  // With the room reserved, the vector does not reallocate while helpers run. An exception
  // escaping there would destroy joinable threads, which ends the program.
  helpers.reserve(threads - 1);
  for (std::uint64_t begin = stretch; begin < n; begin += stretch) {
    const std::uint64_t end = std::min(n, begin + stretch);
    try {
      // `begin` changes with the loop and is captured by value; `fill` is captured by reference
      // and stays alive because every helper is joined before returning. An exception leaving
      // `fill` on a helper would end the program.
      helpers.emplace_back([&fill, begin, end] { fill(begin, end); });
    } catch (const std::system_error&) {
      fill(begin, end);  // no thread to be had: this one does the stretch
    }
  }
  // The calling thread does the first stretch itself. The stretches do not overlap, so the writes
  // need no lock, and the joins make them visible to the caller.
  fill(std::uint64_t{0}, std::min(n, stretch));
  for (auto& helper : helpers) helper.join();
}

}  // namespace

// --- the reader --------------------------------------------------------------------------------

expected<WavReader, std::string> WavReader::open(std::span<const std::uint8_t> bytes) {
  const std::uint64_t size = bytes.size();
  const std::uint8_t* b = bytes.data();
  // Twelve bytes hold "RIFF", a length and "WAVE". The length in the middle is not used; the walk
  // below is bounded by the real size.
  if (size < 12) return unexpected(text(size, " bytes are too few for a WAV file (at least 12)"));
  if (std::memcmp(b, "RIFF", 4) != 0) return unexpected(std::string("not a RIFF file (no \"RIFF\" at the start)"));
  if (std::memcmp(b + 8, "WAVE", 4) != 0) return unexpected(std::string("not a WAVE file (no \"WAVE\" form type)"));

  std::optional<WavSpec> spec;
  std::uint64_t offset = 12;
  // offset never exceeds size here, so the subtraction cannot wrap. Fewer than 8 bytes left over
  // cannot hold a chunk header and are ignored.
  while (size - offset >= 8) {
    const std::uint8_t* head = b + offset;
    const std::uint32_t length = le32(head + 4);
    const std::uint64_t body = offset + 8;
    const std::uint64_t present = size - body;
    // The data chunk ends the walk, so chunks after it are not looked at. It is tested before the
    // length check because a data chunk cut short is still opened, with its span clipped to the
    // bytes present.
    if (std::memcmp(head, "data", 4) == 0) {
      if (!spec) return unexpected(std::string("the data chunk comes before the fmt chunk"));
      WavReader reader;
      reader.spec_ = *spec;
      reader.declared_data_size_ = length;
      reader.data_ = bytes.subspan(body, std::min<std::uint64_t>(length, present));
      if (spec->channels != 0) {
        const std::uint64_t bps = reader.bytes_per_sample();
        // One count comes from the declared length, rounded up, and the other from the bytes
        // present, rounded down. Five bytes of 16-bit data give 3 samples, 2 of them readable. A
        // mismatch tells the decoder that data is missing.
        reader.sample_count_ = (std::uint64_t{length} + bps - 1) / bps;
        reader.readable_count_ = reader.data_.size() / bps;
      }
      return reader;
    }
    if (length > present) {
      return unexpected(text("the \"", chunk_name(head), "\" chunk at byte ", offset, " claims ", length,
                             " bytes, past the end of the file (", size, " bytes)"));
    }
    // The check above guarantees that parse_fmt can read all `length` bytes. The first fmt chunk
    // counts, and later ones are skipped like unknown chunks.
    if (std::memcmp(head, "fmt ", 4) == 0 && !spec) {
      auto parsed = parse_fmt(b + body, length);
      if (!parsed) return unexpected(parsed.error());
      spec = *parsed;
    }
    offset = body + length + (length & 1u);  // chunks are padded to an even length
    // An odd-sized last chunk without its padding byte puts offset one past size; going on would
    // make size - offset wrap to a huge number.
    if (offset > size) break;
  }
  if (!spec) return unexpected(std::string("no fmt chunk"));
  return unexpected(std::string("no data chunk"));
}

std::string WavReader::read_failure(std::uint64_t i) const {
  const unsigned bps = bytes_per_sample();
  // A cut-off file takes precedence over a declared length that is no multiple of the sample size;
  // both can hold at once, and then the first text is given.
  if (data_.size() < declared_data_size_) {
    return text("the data chunk declares ", declared_data_size_, " bytes but the file holds only ", data_.size(),
                ": sample ", i, " is cut off");
  }
  return text("the data ends in the middle of sample ", i, " (", declared_data_size_, " bytes of data, ", bps,
              " bytes per sample)");
}

expected<std::int32_t, std::string> WavReader::read_int(std::uint64_t i) const {
  if (spec_.format != SampleFormat::Int) return unexpected(std::string("the samples are floats, not integers"));
  // The bound is the readable count, not the sample count, so a partial sample counts as
  // unreadable. With the format checked first, int_sample only sees integer data.
  if (i >= readable_count_) return unexpected(read_failure(i));
  return int_sample(data_.data(), bytes_per_sample(), i);
}

expected<float, std::string> WavReader::read_float(std::uint64_t i) const {
  if (spec_.format != SampleFormat::Float) return unexpected(std::string("the samples are integers, not floats"));
  if (i >= readable_count_) return unexpected(read_failure(i));
  // The fused pass uses this same loader, so both ways yield identical bits.
  return LoadF32{data_.data()}(i);
}

// --- the separate steps ----------------------------------------------------------------------------

float int_scale_factor(std::uint16_t bits_per_sample) {
  int b = std::clamp<int>(bits_per_sample, 8, 32);
  // The factor is a power of two, so multiplying by it only shifts the exponent and adds no
  // rounding: 16 bits give 1/32768, 24 bits give 1/8388608.
  return std::ldexp(1.0f, -(b - 1));
}

std::uint64_t index_from_double(double value) {
  // Written as a negated comparison because every comparison with NaN is false; `value <= 0` would
  // let NaN through to the cast.
  if (!(value > 0)) return 0;  // negative, zero or NaN
  // The constant is 2^64, the first double that does not fit. Converting it or anything larger,
  // infinity included, would be undefined behaviour.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::uint64_t resampled_length(std::uint64_t n, double ratio) {
  // 1000 samples at 44.1 kHz give 1000 / 2.75625 = 362.8, so 362 outputs. A ratio of 0 with
  // samples present divides to infinity and saturates.
  return index_from_double(std::floor(static_cast<double>(n) / ratio));
}

expected<std::vector<float>, std::string> scale_int_samples(const WavReader& reader, float factor) {
  std::vector<float> out;
  out.reserve(reader.readable_count());
  // Runs to the full sample count rather than the readable one, so the first unreadable sample
  // returns its error and the values converted so far are dropped.
  for (std::uint64_t i = 0; i < reader.sample_count(); ++i) {
    auto sample = reader.read_int(i);
    if (!sample) return unexpected(sample.error());
    out.push_back(static_cast<float>(*sample) * factor);
  }
  return out;
}

std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint64_t channels) {
  std::vector<float> out;
  out.reserve((samples.size() + channels - 1) / channels);
  for (std::uint64_t start = 0; start < samples.size(); start += channels) {
    // `channels` must be at least 1. Seven samples over 3 channels give frames of 3, 3 and 1, each
    // divided by its own length.
    std::uint64_t count = std::min<std::uint64_t>(channels, samples.size() - start);
    float sum = samples[start];
    for (std::uint64_t c = 1; c < count; ++c) sum += samples[start + c];
    out.push_back(sum / static_cast<float>(count));
  }
  return out;
}

std::vector<float> resample_linear(std::span<const float> samples, double ratio, std::uint64_t out_len) {
  std::vector<float> out(out_len);
  // Runs the fused pass's resampler over a plain list. `samples` must not be empty unless out_len
  // is 0, since the resampler clamps to the last sample.
  resample_into([&](std::uint64_t k) { return samples[k]; }, samples.size(), ratio, out.data(), 0, out_len);
  return out;
}

// --- the whole decoding ------------------------------------------------------------------------

expected<Samples, std::string> decode_wav_to_mono_16k(std::span<const std::uint8_t> bytes) {
  auto opened = WavReader::open(bytes);
  if (!opened) return unexpected("unreadable WAV audio: " + opened.error());
  const WavReader& reader = *opened;
  const WavSpec& spec = reader.spec();

  // Step 2: the first sample that cannot be read fails the whole decoding.
  const std::uint64_t n = reader.sample_count();
  if (reader.readable_count() < n) {
    // Reading at readable_count() is certain to fail here, and the matching format is chosen, so
    // error() holds the text for the first missing sample.
    auto failure = spec.format == SampleFormat::Int ? reader.read_int(reader.readable_count()).error()
                                                    : reader.read_float(reader.readable_count()).error();
    return unexpected("corrupt WAV sample data: " + failure);
  }

  // Steps 3 and 4: the lengths of the down-mixed and the resampled lists.
  const std::uint64_t channels = spec.channels;
  const std::uint64_t mono = channels >= 2 ? (n + channels - 1) / channels : n;
  std::uint64_t out_len = 0;
  // A zero rate or an empty source leaves out_len at 0, and the result is then nothing but
  // padding. The zero rate must not reach the division by the ratio.
  if (spec.sample_rate == TARGET_SAMPLE_RATE) {
    out_len = mono;
  } else if (spec.sample_rate != 0 && mono != 0) {
    out_len = resampled_length(mono, static_cast<double>(spec.sample_rate) / TARGET_SAMPLE_RATE);
  }
  // Checked before the allocation, since a small header can declare a very large result, for
  // example through a very low sample rate.
  if (out_len > MAX_OUTPUT_SAMPLES) {
    return unexpected(text("unreadable WAV audio: ", out_len, " samples at 16 kHz would be needed, more than the ",
                           MAX_OUTPUT_SAMPLES, " (12 hours) this engine holds"));
  }

  Samples out;
  try {
    out.resize(std::max(out_len, MIN_SAMPLES));  // left uninitialised, filled below
  } catch (const std::bad_alloc&) {
    return unexpected(text("unreadable WAV audio: not enough memory for ", out_len, " samples"));
  }
  float* o = out.data();
  // Only the tail past out_len is zeroed, and the fused pass writes the rest. Once out_len reaches
  // MIN_SAMPLES this range is empty.
  std::fill(o + out_len, o + out.size(), 0.0f);  // step 5: the zeros at the end
  // The resampler needs at least one source sample, so an empty source has to leave here.
  if (out_len == 0) return out;

  const std::uint8_t* d = reader.data().data();
  const float factor = int_scale_factor(spec.bits_per_sample);
  const std::uint32_t rate = spec.sample_rate;
  // Format and bit depth are settled once per stretch, and each case runs its own loop with the
  // loader built in. parse_fmt lets no other depth through, so the default is 32 bits.
  fill_in_parallel(out_len, [&](std::uint64_t begin, std::uint64_t end) {
    if (spec.format == SampleFormat::Float) return channels_into(LoadF32{d}, n, channels, rate, o, begin, end);
    switch (spec.bits_per_sample) {
      case 8: return channels_into(LoadU8{d, factor}, n, channels, rate, o, begin, end);
      case 16: return channels_into(LoadI16{d, factor}, n, channels, rate, o, begin, end);
      case 24: return channels_into(LoadI24{d, factor}, n, channels, rate, o, begin, end);
      default: return channels_into(LoadI32{d, factor}, n, channels, rate, o, begin, end);
    }
  });
  return out;
}

}  // namespace engine
