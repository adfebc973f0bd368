/*
 * Builds the inputs and the surroundings that engine tests run in. Audio goes through three
 * layers, from a generated tone to sample values to raw file bytes, and a test can enter at
 * whichever layer it needs. The two model files are written once per process into a shared folder
 * and then copied into each application's own resource folder. A command call ties a promise to
 * its responder, and the matching future is waited on with a time limit. Failed set-up throws,
 * while an unhandled or unanswered call comes back as an error value.
 */
#include "engine/tests/test_support.hpp"

#include "engine/speech_model.hpp"
#include "tools/synthetic_model.hpp"

#include <whisper.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace engine::testing {

namespace fs = std::filesystem;

// mkdtemp replaces the X's in place, so it needs a writable buffer, and path_ must be set after
// the call.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "engine-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload keeps file errors from throwing out of a destructor, which would end the
// process.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Reads exactly four characters, so "fmt " needs its trailing space.
void tag(std::vector<std::uint8_t>& out, const char* t) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
}

// The first call writes both models, whichever is asked for. If a writer throws, that static stays
// unset and the next call tries again. The folder goes when the process exits.
const fs::path& model_once(bool space_token) {
  static TempDir dir;
  static const fs::path normal = [] {
    fs::path p = dir.path() / "test-model.bin";
    if (!tools::write_synthetic_model(p, tools::SyntheticModelOptions{})) throw std::runtime_error("model writer failed");
    return p;
  }();
  static const fs::path broken = [] {
    fs::path p = dir.path() / "broken-model.bin";
    if (!tools::write_synthetic_model(p, tools::SyntheticModelOptions{.space_token = false})) {
      throw std::runtime_error("model writer failed");
    }
    return p;
  }();
  return space_token ? normal : broken;
}

}  // namespace

// Options are written as given, without checks, so that tests can build malformed files too.
std::vector<std::uint8_t> wav_bytes(const WavOptions& o, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  tag(out, "RIFF");
  put32(out, 0);  // patched below
  tag(out, "WAVE");
  tag(out, "fmt ");
  const bool extensible = o.format_tag == 0xFFFE;
  // The extensible body is the plain 16 bytes plus 2 + 2 + 4 + 16, which makes 40.
  put32(out, extensible ? 40 : 16);
  put16(out, o.format_tag);
  put16(out, o.channels);
  put32(out, o.sample_rate);
  put32(out, o.sample_rate * o.channels * (o.bits / 8u));
  put16(out, static_cast<std::uint16_t>(o.channels * (o.bits / 8u)));
  put16(out, o.bits);
  if (extensible) {
    put16(out, 22);      // cbSize
    put16(out, o.bits);  // valid bits
    put32(out, 0);       // channel mask
    static const std::uint8_t pcm_guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), pcm_guid, pcm_guid + 16);
  }
  if (o.extra_chunk_before_data) {
    tag(out, "LIST");
    // The length says 5 but six bytes follow, because chunks start on even offsets. A reader that
    // ignores the pad byte looks for "data" one byte early.
    put32(out, 5);
    out.insert(out.end(), {'I', 'N', 'F', 'O', 'x', 0});  // odd length, one pad byte
  }
  tag(out, "data");
  put32(out, o.declared_data_size.value_or(static_cast<std::uint32_t>(data.size())));
  out.insert(out.end(), data.begin(), data.end());
  // The RIFF length leaves out its own tag and length field, 8 bytes: one 16-bit sample makes a
  // 46-byte file and the value 38.
  std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
  std::memcpy(out.data() + 4, &riff, 4);
  return out;
}

std::vector<std::uint8_t> wav16(std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> data;
  data.reserve(samples.size() * 2);
  for (auto s : samples) put16(data, static_cast<std::uint16_t>(s));
  return wav_bytes(WavOptions{.channels = channels, .sample_rate = rate}, data);
}

std::vector<std::uint8_t> tone_wav(double seconds, std::uint32_t rate, std::uint16_t channels) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<std::int16_t> samples;
  samples.reserve(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    auto v = static_cast<std::int16_t>(8000 * std::sin(2 * 3.141592653589793 * 440.0 * static_cast<double>(i) / rate));
    for (std::uint16_t c = 0; c < channels; ++c) samples.push_back(v);
  }
  return wav16(rate, channels, samples);
}

const fs::path& test_model_file() { return model_once(true); }
const fs::path& broken_model_file() { return model_once(false); }

// The app is built from dir.path(), so dir must stay declared before app. State is registered
// before the early return, so a missing model still leaves a working state.
EngineApp::EngineApp(Model model) : app(framework::AppHandleParts{.resource_dir = dir.path()}) {
  app.state().manage(whisper);
  if (model == Model::Missing) return;
  fs::create_directories(model_path().parent_path());
  fs::copy_file(model == Model::Broken ? broken_model_file() : test_model_file(), model_path());
}

fs::path EngineApp::model_path() const { return dir.path() / MODEL_RESOURCE_PATH; }

// The responder's lambda shares the promise, so an answer may arrive after this function returns.
// A second answer would make set_value throw.
std::optional<std::future<framework::Answer>> EngineApp::start(std::string name, framework::RequestBody body,
                                                               framework::Headers headers) {
  auto promise = std::make_shared<std::promise<framework::Answer>>();
  auto future = promise->get_future();
  framework::CommandCall call{
      .name = std::move(name),
      .window_label = "main",
      .body = std::move(body),
      .headers = std::move(headers),
      .responder = std::make_shared<framework::Responder>([promise](framework::Answer a) { promise->set_value(std::move(a)); }),
  };
  if (!invoke_handler(call, app)) return std::nullopt;
  return future;
}

framework::Answer EngineApp::call(std::string name, framework::RequestBody body, framework::Headers headers) {
  auto future = start(std::move(name), std::move(body), std::move(headers));
  if (!future) return std::unexpected(std::string("<not handled>"));
  return wait(*future);
}

void cache_unchecked_model(EngineApp& app, const fs::path& model) {
  whisper_context* context = whisper_init_from_file_with_params_no_state(model.c_str(), model_context_params());
  if (!context) throw std::runtime_error("whisper.cpp did not load " + model.string());
  auto slot = app.whisper->model.lock();
  if (!slot) throw std::runtime_error(slot.error());
  **slot = std::make_shared<const WhisperModel>(context);
}

// The limit turns a lost answer into a failed test instead of a hang. get() empties the future, so
// wait for each one once.
framework::Answer wait(std::future<framework::Answer>& answer) {
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return std::unexpected(std::string("<no answer within 60 s>"));
  }
  return answer.get();
}

}  // namespace engine::testing
