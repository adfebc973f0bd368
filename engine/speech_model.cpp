// The model cache and the recogniser run (speech_model.hpp). One file past 400 lines: it is the
// only one that includes whisper.cpp's headers, so the library stays behind a single header.
#include "engine/speech_model.hpp"

#include "engine/wav.hpp"

#include <ggml.h>
#include <whisper.h>

#include <sched.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

namespace engine {

namespace {

// Changed from whichever thread loads, runs or drops a model, hence atomic. WhisperModel's
// constructor and destructor keep the first; ActiveRun keeps the other two.
std::atomic<int> g_live_models{0};
std::atomic<int> g_active_runs{0};
std::atomic<int> g_max_active_runs{0};

// Serves two failures: a null context in ensure_model_loaded and a null state in
// transcribe_samples.
const char* const LIBRARY_CONTEXT_FAILURE = "Failed to create a new whisper context.";
const std::string READ_FAILURE = "could not read the offline transcription model: ";
const std::string LOAD_FAILURE = "could not load the offline transcription model: ";

// Callbacks that receive every log message of the libraries and discard it.
void discard_log(ggml_log_level, const char*, void*) {}

// ggml and whisper.cpp keep separate log callbacks, so both are replaced. The once flags let
// concurrent loads call this freely; ensure_model_loaded does so before it creates a context, so
// that load messages are discarded too.
void install_log_hooks_once() {
  static std::once_flag ggml_once;
  static std::once_flag whisper_once;
  std::call_once(ggml_once, [] { ggml_log_set(discard_log, nullptr); });
  std::call_once(whisper_once, [] { whisper_log_set(discard_log, nullptr); });
}

// unique_ptr skips the deleter for a null pointer, so a failed whisper_init_state needs no special
// case, and the early returns of transcribe_samples free the state by themselves.
struct FreeState {
  void operator()(whisper_state* state) const { whisper_free_state(state); }
};
using StatePtr = std::unique_ptr<whisper_state, FreeState>;

std::string system_text(int error) { return std::system_category().message(error); }

// Counts a recogniser run in progress for as long as it lives.
struct ActiveRun {
  ActiveRun() {
    // fetch_add answers the old value, hence the + 1. A failed exchange reloads `seen`, so the
    // loop ends once this run's number is stored or another thread has stored one at least as
    // high: with now = 2 and seen = 1 it writes 2, but if a 3 got in first it stops and leaves the
    // 3.
    int now = g_active_runs.fetch_add(1) + 1;
    int seen = g_max_active_runs.load();
    while (now > seen && !g_max_active_runs.compare_exchange_weak(seen, now)) {
    }
  }
  ~ActiveRun() { g_active_runs.fetch_sub(1); }
  // A copy would lower the count twice for one increment.
  ActiveRun(const ActiveRun&) = delete;
  ActiveRun& operator=(const ActiveRun&) = delete;
};

// The code points with Unicode's White_Space property, independent of the locale. Zero-width space
// (U+200B) is not among them and counts as a visible character.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes UTF-8, one U+FFFD for each maximal subpart of an invalid sequence.
std::u32string decode_lossy(std::string_view s) {
  std::u32string out;
  // A code point takes at least one byte, so this reservation is enough for whatever the loop
  // appends.
  out.reserve(s.size());
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = b[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int need = 0;
    // Only the second byte's range depends on the lead byte. Raising `lo` for E0 and F0 shuts out
    // overlong forms, lowering `hi` for ED shuts out surrogates, and lowering it for F4 shuts out
    // values above U+10FFFF. Leads C0 and C1 could only begin overlong forms, so the tests start
    // at C2.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2, cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3, cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    // `j` counts the bytes that belong to this sequence, the lead included. It starts at 1, so `i`
    // advances even when the second byte is already wrong. For E2 82 41 the loop stops at j = 2:
    // one U+FFFD replaces E2 82, and 41 is decoded afresh as "A".
    std::size_t j = 1;
    for (; j <= static_cast<std::size_t>(need); ++j) {
      if (i + j >= n) break;
      unsigned char d = b[i + j];
      unsigned char min = j == 1 ? lo : 0x80, max = j == 1 ? hi : 0xBF;
      if (d < min || d > max) break;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Reached only when no break cut the loop short, so all `need` continuation bytes were valid.
    if (j == static_cast<std::size_t>(need) + 1) {
      out.push_back(cp);
    } else {
      out.push_back(U'\uFFFD');
    }
    i += j;
  }
  return out;
}

// Expects a Unicode scalar value and does not test for surrogates; decode_lossy yields none.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// --- model handle ------------------------------------------------------------------------------

WhisperModel::WhisperModel(whisper_context* context) : context_(context) { g_live_models.fetch_add(1); }

// Runs when the last ModelHandle goes. The cache slot holds one and a running job holds its own,
// so the context is not freed under a run.
WhisperModel::~WhisperModel() {
  whisper_free(context_);
  g_live_models.fetch_sub(1);
}

int WhisperModel::live_count() { return g_live_models.load(); }

// --- texts ---------------------------------------------------------------------------------------

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: an invalid byte grows to the three bytes of U+FFFD, so the result can be
  // longer than the input. Valid UTF-8 comes out unchanged.
  out.reserve(bytes.size());
  for (char32_t c : decode_lossy(bytes)) append_utf8(out, c);
  return out;
}

// Works on code points so that brackets, white space and the length test are not confused by
// multi-byte characters. A null `raw` is treated as empty text and gives none.
std::optional<std::string> clean_segment_text(const char* raw) {
  std::u32string chars = decode_lossy(raw ? std::string_view(raw) : std::string_view());
  // Square-bracketed parts go, nested ones included; an unmatched "]" stays.
  std::u32string kept;
  kept.reserve(chars.size());
  // An opening bracket that is never closed keeps the depth above zero and so drops the rest of
  // the segment. "a [b [c] d] e" leaves "a", two spaces and "e", which the next loop turns into "a
  // e".
  std::size_t depth = 0;
  for (char32_t c : chars) {
    if (c == U'[') {
      ++depth;
    } else if (c == U']') {
      if (depth == 0) {
        kept.push_back(c);
      } else {
        --depth;
      }
    } else if (depth == 0) {
      kept.push_back(c);
    }
  }
  // White space collapsed: the pieces between runs of it, joined by single spaces.
  std::string text;
  std::size_t count = 0;
  bool pending_space = false;
  for (char32_t c : kept) {
    if (is_white_space(c)) {
      // A space is only noted here and written before the next visible character, so trailing
      // white space leaves nothing; count > 0 does the same for leading white space.
      pending_space = count > 0;
      continue;
    }
    if (pending_space) {
      text += ' ';
      ++count;
      pending_space = false;
    }
    append_utf8(text, c);
    ++count;
  }
  // Counts characters, not bytes: a lone "é" is two bytes but one character and is dropped, as is
  // a segment that was all brackets. Joining spaces count too, though text never consists of them
  // alone.
  if (count < 2) return std::nullopt;
  return text;
}

std::string whisper_run_error_text(int code) {
  switch (code) {
    case -1: return "Failed to calculate the spectrogram for some reason.";
    case 7: return "Failed to run the encoder.";
    case 8: return "Failed to run the decoder.";
    default: return "Generic whisper error. Varies depending on the function. Error code: " + std::to_string(code);
  }
}

// --- paths -----------------------------------------------------------------------------------------

std::expected<std::filesystem::path, std::string> resolve_model_path(const framework::AppHandle& app) {
  auto dir = app.resource_dir();
  if (!dir) return std::unexpected("could not resolve the bundled model path: " + dir.error());
  // Only builds the path; whether a file is there is for is_model_file to tell.
  return *dir / MODEL_RESOURCE_PATH;
}

bool is_model_file(const std::filesystem::path& path) {
  // The error_code overload keeps a missing file or an unreadable directory from throwing; both
  // answer false. status() follows symbolic links, so a link to a regular file passes.
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::is_regular_file(status);
}

// Linux paths are arbitrary bytes while messages need valid UTF-8. The result is for display:
// after a replacement it no longer names the file, so open the path itself.
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// --- threads -------------------------------------------------------------------------------------

std::optional<unsigned> usable_processors() {
  // The kernel answers EINVAL when the mask is smaller than its own, so the size doubles from
  // 1,024 up to 65,536 processors; any other error ends the search. The affinity mask counts what
  // this process may use, not what the machine has. The start-up constructor in openmp_wait.cpp
  // calls this before ordinary globals are initialised, so it must not use this file's std::string
  // constants.
  for (int cpus = 1024; cpus <= 1 << 16; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      if (count <= 0) return std::nullopt;
      return static_cast<unsigned>(count);
    }
    // Saved first, because freeing the set may change errno.
    int error = errno;
    CPU_FREE(set);
    if (error != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

// Leaves one processor for the rest of the program and stops at 8: 2 processors give 1 thread, 4
// give 3, 16 give 8, an unknown number gives 3. The start-up probe sizes its team with this same
// function, so a change here also changes what it measures. It too runs before this file's globals
// are initialised.
int thread_count_for(std::optional<unsigned> processors) {
  if (!processors) return 3;
  if (*processors < 2) return 1;
  return static_cast<int>(std::min(*processors - 1, 8u));
}

// --- parameters ------------------------------------------------------------------------------------

whisper_context_params model_context_params() {
  // Starting from the library's defaults gives a value to fields that are not set here.
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  params.flash_attn = false;
  params.gpu_device = 0;
  params.dtw_token_timestamps = false;
  params.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  params.dtw_n_top = -1;
  params.dtw_aheads = whisper_aheads{.n_heads = 0, .heads = nullptr};
  params.dtw_mem_size = 134'217'728;
  return params;
}

whisper_full_params decoding_params(const std::string& language, const std::optional<std::string>& prompt,
                                    int n_threads) {
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  // The parameters only borrow these characters, as they do the prompt's below. Both strings must
  // outlive the run and stay unchanged, so never pass a temporary. Without a prompt the library's
  // default stands.
  params.language = language.c_str();
  params.translate = false;
  params.n_threads = n_threads;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.suppress_blank = true;
  if (prompt) params.initial_prompt = prompt->c_str();
  return params;
}

// --- the model file ------------------------------------------------------------------------------

namespace {

// Reads the model file's little-endian records, refusing to step past its end. A failed read
// is kept as the system's error number.
class ModelReader {
 public:
  // Borrows `file`, which must stand at its start, since `at_` counts from zero. `at_` never
  // passes `size_`, so left() cannot wrap. A false answer means either the end of the file, with
  // error() still 0, or a failed system call, with error() set.
  ModelReader(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
  [[nodiscard]] std::uint64_t left() const { return size_ - at_; }
  [[nodiscard]] int error() const { return error_; }
  // Copies the bytes unswapped, which relies on a little-endian host.
  bool i32(std::int32_t& out) { return bytes(&out, sizeof out); }
  bool skip(std::uint64_t n) {
    // Tested here because seeking past the end of a file succeeds without an error.
    if (left() < n) return false;
    if (::fseeko(file_, static_cast<off_t>(n), SEEK_CUR) != 0) return failed();
    at_ += n;
    return true;
  }
  bool text(std::uint64_t n, std::string& out) {
    // Must precede the resize: otherwise a corrupt length could ask for gigabytes before the read
    // fails.
    if (left() < n) return false;
    out.resize(static_cast<std::size_t>(n));
    return bytes(out.data(), out.size());
  }

 private:
  bool bytes(void* out, std::size_t n) {
    if (left() < n) return false;
    if (std::fread(out, 1, n, file_) != n) return failed();
    at_ += n;
    return true;
  }
  bool failed() {
    error_ = errno != 0 ? errno : EIO;  // a short read of a file that shrank meanwhile
    return false;
  }

  std::FILE* file_;
  std::uint64_t size_;
  std::uint64_t at_ = 0;
  int error_ = 0;
};

// The highest special token of an English-only vocabulary (the first timestamp); the decoder
// writes its scores by these numbers, so the vocabulary must reach past it.
constexpr std::int32_t TOKEN_BEG = 50363;

}  // namespace

namespace {

// Walks the file in its stored order: header, mel filters, vocabulary, tensors. Nothing in it
// gives offsets, so each part has to be consumed exactly for the next to be found. Tensor data is
// skipped, not read. The messages carry no prefix; check_model_file adds it.
std::expected<void, std::string> check_model_records(ModelReader& in) {
  // Used for any failed read, including a system error; in that case check_model_file discards
  // this text and reports the system's.
  auto cut_short = [](std::string_view where) {
    return std::unexpected("the file is cut short (it ends inside " + std::string(where) + ")");
  };
  std::int32_t magic = 0;
  // A file of another kind whisper.cpp refuses by itself, with its own text.
  if (!in.i32(magic) || static_cast<std::uint32_t>(magic) != GGML_FILE_MAGIC) return {};

  std::int32_t h[11];  // n_vocab, audio ctx/state/head/layer, text ctx/state/head/layer, n_mels, ftype
  for (auto& v : h)
    if (!in.i32(v)) return cut_short("the header");
  // The range stops before h[10], the ftype, for which 0 is a valid value. h[2] and h[6] are the
  // audio and text state widths, which must agree because the decoder attends to the encoder's
  // output.
  if (std::any_of(h, h + 10, [](std::int32_t v) { return v <= 0; }) || h[2] != h[6])
    return std::unexpected(std::string("the header's sizes are inconsistent"));
  if (h[0] <= TOKEN_BEG) return std::unexpected(std::string("the vocabulary has no room for the decoder's special tokens"));

  std::int32_t n_mel = 0, n_fft = 0;
  if (!in.i32(n_mel) || !in.i32(n_fft)) return cut_short("the mel filters");
  if (n_mel < 0 || n_fft < 0) return std::unexpected(std::string("the mel filters' sizes are inconsistent"));
  // Four bytes per float: 80 by 201 filters take 64,320 bytes. Both factors are below 2^31, so the
  // product stays below 2^64 and cannot wrap.
  if (!in.skip(std::uint64_t{4} * static_cast<std::uint64_t>(n_mel) * static_cast<std::uint64_t>(n_fft)))
    return cut_short("the mel filters");

  std::int32_t n_words = 0;
  if (!in.i32(n_words)) return cut_short("the vocabulary");
  if (n_words <= 0 || n_words > h[0]) return std::unexpected(std::string("the vocabulary's size is inconsistent"));
  bool space = false;
  std::string word;
  for (std::int32_t i = 0; i < n_words; ++i) {
    std::int32_t len = 0;
    // A negative length becomes a huge one, -1 turning into 4,294,967,295, which text() refuses
    // unless that many bytes are left. A length of zero is accepted as an empty word.
    if (!in.i32(len) || !in.text(static_cast<std::uint32_t>(len), word)) return cut_short("the vocabulary");
    space = space || word == " ";
  }
  if (!space) return std::unexpected(std::string("the vocabulary lacks the \" \" token that the decoder looks up"));

  std::set<std::string> names;
  // No tensor count is stored, so the list runs to the end of the file and stray bytes after the
  // last tensor are taken for another record.
  while (in.left() > 0) {
    std::int32_t n_dims = 0, name_len = 0, type = 0;
    if (!in.i32(n_dims) || !in.i32(name_len) || !in.i32(type)) return cut_short("a tensor");
    // The order of the tests matters: `type` has to be in range before it is cast and handed to
    // ggml. A type whose block or element size is zero cannot be stored and is refused as well.
    if (n_dims < 1 || n_dims > 4 || name_len <= 0 || type < 0 || type >= GGML_TYPE_COUNT ||
        ggml_blck_size(static_cast<ggml_type>(type)) <= 0 || ggml_type_size(static_cast<ggml_type>(type)) == 0)
      return std::unexpected(std::string("a tensor's record is inconsistent"));
    std::int64_t elements = 1;
    for (std::int32_t d = 0; d < n_dims; ++d) {
      std::int32_t ne = 0;
      if (!in.i32(ne)) return cut_short("a tensor");
      // Dividing before multiplying keeps the product within INT32_MAX. With 65,536 elements so
      // far and ne = 32,768 the limit is 65,535, so the record is refused before it reaches 2^31.
      if (ne <= 0 || elements > INT32_MAX / ne) return std::unexpected(std::string("a tensor's record is inconsistent"));
      elements *= ne;
    }
    std::string name;
    if (!in.text(static_cast<std::uint32_t>(name_len), name)) return cut_short("a tensor");
    const auto block = static_cast<std::uint64_t>(ggml_blck_size(static_cast<ggml_type>(type)));
    // Quantised types store whole blocks, so the size is blocks times bytes per block. In Q4_0,
    // with 18 bytes for 32 elements, 64 elements take 36 bytes, while 40 elements are refused
    // here.
    if (static_cast<std::uint64_t>(elements) % block != 0)
      return std::unexpected("the tensor " + utf8_lossy(name) + " is inconsistent");
    if (!in.skip(static_cast<std::uint64_t>(elements) / block * ggml_type_size(static_cast<ggml_type>(type))))
      return cut_short("the tensor " + utf8_lossy(name));
    if (!names.insert(name).second) return std::unexpected("the tensor " + utf8_lossy(name) + " appears twice");
  }
  if (names.empty()) return std::unexpected(std::string("the file holds no tensors"));
  return {};
}

// Closes the file on each way out of the load. The loader keeps this object's address, so it must
// stay in place while whisper.cpp reads, and a copy would close the file twice.
struct ModelFile {
  std::FILE* file = nullptr;
  int error = 0;  // the first failed read while whisper.cpp loads
  ~ModelFile() {
    if (file) std::fclose(file);
  }
};

// whisper.cpp's loader reading the open model file straight into the model's tensors.
whisper_model_loader file_loader(ModelFile& model) {
  return whisper_model_loader{
      .context = &model,
      .read =
          [](void* context, void* output, std::size_t size) {
            auto& m = *static_cast<ModelFile*>(context);
            std::size_t got = std::fread(output, 1, size, m.file);
            // Keeps the first error, since later reads may fail for other reasons. A short read at
            // the end of the file is not an error here.
            if (got != size && std::ferror(m.file) && m.error == 0) m.error = errno != 0 ? errno : EIO;
            return got;
          },
      .eof = [](void* context) { return std::feof(static_cast<ModelFile*>(context)->file) != 0; },
      .close = [](void*) {},  // ModelFile closes it
  };
}

}  // namespace

// Leaves the file wherever the check stopped; a caller that goes on to load must rewind. The read
// error is tested first, because a failed read also shows up as a file cut short.
std::expected<void, std::string> check_model_file(std::FILE* file, std::uint64_t size) {
  ModelReader in(file, size);
  auto checked = check_model_records(in);
  if (in.error() != 0) return std::unexpected(READ_FAILURE + system_text(in.error()));
  if (!checked) return std::unexpected(LOAD_FAILURE + checked.error());
  return {};
}

// --- the cache -------------------------------------------------------------------------------------

std::expected<ModelHandle, std::string> ensure_model_loaded(OfflineWhisper& whisper, const framework::AppHandle& app) {
  {
    auto slot = whisper.model.lock();
    if (!slot) return std::unexpected(slot.error());
    const std::optional<ModelHandle>& cached = **slot;
    // Copies the shared handle while the lock is held, so it stays valid after the lock is
    // released.
    if (cached) return *cached;
  }  // the load below runs without the lock

  // A failure from here on leaves the slot empty, so the next call tries the whole load again.
  auto path = resolve_model_path(app);
  if (!path) return std::unexpected(path.error());
  if (!is_model_file(*path)) {
    return std::unexpected("The offline transcription model is missing (" + path_text(*path) +
                           "). Reinstall the app \u2014 the model ships inside the installer.");
  }

  install_log_hooks_once();

  ModelHandle loaded;
  {
    // The "e" opens the file close-on-exec, so processes the program starts do not inherit it.
    ModelFile model{.file = std::fopen(path->c_str(), "rbe")};
    if (!model.file) return std::unexpected(READ_FAILURE + system_text(errno));
    // Has to come before the first read from the stream. The buffer is 64 KiB.
    std::setvbuf(model.file, nullptr, _IOFBF, 1 << 16);
    struct stat st{};
    // Asks the open descriptor, not the path, so the size belongs to the file being read even if
    // the path is replaced meanwhile.
    if (::fstat(::fileno(model.file), &st) != 0) return std::unexpected(READ_FAILURE + system_text(errno));
    if (auto checked = check_model_file(model.file, static_cast<std::uint64_t>(st.st_size)); !checked)
      return std::unexpected(checked.error());
    // The check has moved through the file; the seek also clears the end-of-file flag that the
    // loader's eof callback reports.
    if (::fseeko(model.file, 0, SEEK_SET) != 0) return std::unexpected(READ_FAILURE + system_text(errno));
    whisper_model_loader loader = file_loader(model);
    // Created without a state because transcribe_samples makes one per run.
    whisper_context* context = whisper_init_with_params_no_state(&loader, model_context_params());
    // Tested before the null context so that a read error is reported with its cause, and so that
    // a context built despite one is freed instead of cached.
    if (model.error != 0) {
      if (context) whisper_free(context);
      return std::unexpected(READ_FAILURE + system_text(model.error));
    }
    if (!context) {
      return std::unexpected(LOAD_FAILURE + std::string(LIBRARY_CONTEXT_FAILURE));
    }
    // Until the WhisperModel exists nothing owns the context, so a failed allocation must free it
    // here.
    try {
      loaded = std::make_shared<const WhisperModel>(context);
    } catch (...) {
      whisper_free(context);
      throw;
    }
  }  // the file is closed here; the context holds everything it needs

  auto slot = whisper.model.lock();
  if (!slot) return std::unexpected(slot.error());  // drops `loaded`, freeing its context
  std::optional<ModelHandle>& cached = **slot;
  if (!cached) cached = loaded;  // else another load won the race: `loaded` serves this call only
  return loaded;
}

// --- the run ---------------------------------------------------------------------------------------

std::expected<TranscriptionResult, std::string> transcribe_samples(OfflineWhisper& whisper, const ModelHandle& model,
                                                                   std::span<const float> samples,
                                                                   const std::string& language,
                                                                   const std::optional<std::string>& prompt) {
  static_assert(MAX_OUTPUT_SAMPLES <= INT_MAX, "the recogniser counts samples in an int");
  // Held until the function returns, so the segments are read under it too. Errors returned as
  // values leave the lock usable, but an exception passing out of here marks it failed, and later
  // transcriptions then get POISONED_LOCK_TEXT.
  auto run = whisper.run_lock.lock();
  if (!run) return std::unexpected(run.error());

  whisper_full_params params = decoding_params(language, prompt, thread_count_for(usable_processors()));

  // A new state per run carries nothing over from an earlier one. Declared after `run`, it is
  // freed before the next run may start.
  StatePtr state(whisper_init_state(model->context()));
  if (!state) return std::unexpected(std::string("could not create a transcription state: ") + LIBRARY_CONTEXT_FAILURE);

  // Must come before the cast to int below, which could not hold a larger count.
  if (samples.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected("offline transcription failed: " + whisper_run_error_text(INT_MAX));
  }
  int code = 0;
  {
    ActiveRun counted;
    code = whisper_full_with_state(model->context(), state.get(), params, samples.data(), static_cast<int>(samples.size()));
  }
  if (code != 0) return std::unexpected("offline transcription failed: " + whisper_run_error_text(code));

  TranscriptionResult result;
  const int n_segments = whisper_full_n_segments_from_state(state.get());
  for (int i = 0; i < n_segments; ++i) {
    auto text = clean_segment_text(whisper_full_get_segment_text_from_state(state.get(), i));
    // Dropped segments leave no entry, so positions in result.segments need not match the
    // library's. "Hello there.", "[MUSIC]" and "Bye now." give two entries and the text "Hello
    // there. Bye now."
    if (!text) continue;
    if (!result.text.empty()) result.text += ' ';
    // Appended before the push_back below, which moves the string away.
    result.text += *text;
    result.segments.push_back(TranscriptSegment{
        .start = seconds_from_whisper_time(whisper_full_get_segment_t0_from_state(state.get(), i)),
        .end = seconds_from_whisper_time(whisper_full_get_segment_t1_from_state(state.get(), i)),
        .text = std::move(*text),
    });
  }
  // The cast avoids integer division: 24,000 samples are 1.5 seconds, not 1. The duration covers
  // the whole input, even when no segment was kept.
  result.duration_seconds = static_cast<double>(samples.size()) / TARGET_SAMPLE_RATE;
  return result;
}

// Two separate loads, not one snapshot: a run may start or end between them.
RunCounters run_counters() { return RunCounters{.active = g_active_runs.load(), .max_active = g_max_active_runs.load()}; }

}  // namespace engine
