// The three commands driven through invoke_handler as
// the bridge would, with the real whisper.cpp on the synthetic test model in a temp folder.
#include "engine/speech_model.hpp"
#include "engine/tests/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace engine {
namespace {

using framework::Answer;
using framework::Headers;
using framework::Json;
using testing::EngineApp;
using testing::tone_wav;

// Expected whole text when a request body yields no usable bytes: a JSON value that is not an
// array, or an array whose entries are dropped until nothing is left.
const std::string NOT_WAV = "expected the WAV bytes as the request body";
// Expected from a command that meets a marked lock, with the same wording for the model lock and
// for run_lock.
const std::string POISONED = "poisoned lock: another task failed inside";

// The path is part of the message, so a test passes the path of its own engine. The three escaped
// bytes are the UTF-8 form of a long dash.
std::string missing_text(const std::filesystem::path& path) {
  return "The offline transcription model is missing (" + path.string() +
         "). Reinstall the app \xE2\x80\x94 the model ships inside the installer.";
}

// A resolved transcription: keys in order, texts cleaned, `text` the joined segment texts.
void expect_transcription(const Answer& answer, double duration) {
  // ASSERT leaves only this helper, not the test that called it, so the calling test carries on
  // after a refused answer.
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const Json& r = *answer;
  ASSERT_TRUE(r.is_object());
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  // The order matters here, not just the set: alphabetical order would put duration_seconds first,
  // so a Json type that sorted its keys would fail this.
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "segments", "duration_seconds"}));
  // Compared exactly, without a tolerance. The tests expect 1.1 for tone_wav(0.5) and
  // tone_wav(1.0) alike, while 1.5 and 2.0 come back unchanged.
  EXPECT_EQ(r["duration_seconds"].get<double>(), duration);
  std::string joined;
  for (const auto& s : r["segments"]) {
    std::vector<std::string> segment_keys;
    for (auto it = s.begin(); it != s.end(); ++it) segment_keys.push_back(it.key());
    EXPECT_EQ(segment_keys, (std::vector<std::string>{"start", "end", "text"}));
    const std::string text = s["text"];
    // Cleaning a second time must change nothing. The call returns an optional, so a text that the
    // cleaner would drop, being under 2 characters, fails here as well.
    EXPECT_EQ(clean_segment_text(text.c_str()), text) << "a kept text is already clean";
    EXPECT_LE(s["start"].get<double>(), s["end"].get<double>());
    // The space goes between texts only. Kept texts are not empty, so joined is empty just before
    // the first one; with no segments the expected text is the empty string.
    joined += (joined.empty() ? "" : " ") + text;
  }
  EXPECT_EQ(r["text"], joined);
}

// A refused status call is recorded as a failure and gives a null Json, so the caller's own checks
// still run instead of reading a value that is not there.
Json status_of(EngineApp& e) {
  auto answer = e.call("offline_whisper_status");
  EXPECT_TRUE(answer.has_value()) << answer.error();
  return answer.value_or(Json());
}

TEST(JsonArrayBody, KeepsNonNegativeIntegersModulo256) {
  struct Case {
    const char* json;
    std::vector<std::uint8_t> bytes;
  };
  // Entries that do not qualify are skipped one by one and do not spoil the rest: in the first
  // case 300 becomes 300 - 256 = 44, and the four entries after it vanish. 1e2 and 2.0 are whole
  // in value but parse as floating point, so they are dropped. The last case is the largest
  // unsigned 64-bit number, whose low byte is 255.
  const Case cases[] = {
      {R"([82, 73, 70, 70, 300, -1, 1.5, "x", null])", {82, 73, 70, 70, 44}},
      {"[256, 0, 255, 511]", {0, 0, 255, 255}},
      {"[]", {}},
      {R"(["1", "2"])", {}},
      {"[-1, -300]", {}},
      {"[1e2, 2.0, true, [1], {\"a\": 1}]", {}},
      {"[18446744073709551615]", {255}},
  };
  for (const auto& c : cases) EXPECT_EQ(bytes_from_json_array(Json::parse(c.json)), c.bytes) << c.json;
}

TEST(HeaderText, AcceptsTrimmedVisibleAsciiOnly) {
  struct Case {
    std::optional<std::string> value;  // none: the header is missing
    std::optional<std::string> text;
  };
  // Spaces and tabs are trimmed at the ends only, and inner runs stay as they are. One character
  // outside the accepted range discards the whole value rather than just that character, and a
  // blank value reads the same as a missing header.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t  \t", std::nullopt},
      {" de ", "de"},
      {"\ten-GB\t", "en-GB"},
      {"caf\xC3\xA9", std::nullopt},  // non-ASCII: ignored whole
      {"line\nbreak", std::nullopt},
      {"bell\x07", std::nullopt},
      {"tilde~ and  inner  spaces", "tilde~ and  inner  spaces"},
      {"\x7F", std::nullopt},
  };
  for (const auto& c : cases) {
    Headers headers;
    // Set in one letter case and looked up in another, so the test also depends on header names
    // being matched without regard to case.
    if (c.value) headers.set("X-Prompt", *c.value);
    EXPECT_EQ(header_text(headers, "x-prompt"), c.text) << c.value.value_or("(missing)");
  }
}

TEST(InvokeHandler, MatchesCommandNamesExactly) {
  EngineApp e;
  // Near misses: other letter case, a lost last letter, a trailing space, a bare prefix and a
  // plugin's command.
  for (const char* name : {"Offline_whisper_status", "OFFLINE_WHISPER_WARMUP", "offline_whisper_transcrib",
                           "offline_whisper_status ", "offline_whisper", "plugin:fs|read"}) {
    auto responder = std::make_shared<framework::Responder>([](Answer) {});
    framework::CommandCall call{.name = name, .responder = responder};
    // For a name it does not know, the handler must return false and leave the responder
    // unanswered, so that the caller can still answer the call.
    EXPECT_FALSE(invoke_handler(call, e.app)) << name;
    EXPECT_FALSE(responder->answered()) << name;
  }
}

TEST(Transcribe, RefusesBodiesThatAreNotWavBytes) {
  EngineApp e;
  struct Case {
    const char* name;
    framework::RequestBody body;
    std::string prefix;
    bool exact;
  };
  // The exact cases fail before WAV decoding; the prefix cases reach the decoder, whose own
  // wording follows the prefix. An empty raw body counts as bytes and goes to the decoder, whereas
  // an empty array does not. In the last case 300 wraps to 44, leaving the five bytes 82, 73, 70,
  // 70, 44, which are not a WAV file.
  const Case cases[] = {
      {"an empty JSON array", Json::array(), NOT_WAV, true},
      {"an array of strings", Json::parse(R"(["82", "73"])"), NOT_WAV, true},
      {"an array of negative numbers", Json::parse("[-1, -2]"), NOT_WAV, true},
      {"an object", Json::parse(R"({"bytes": [82]})"), NOT_WAV, true},
      {"a string", Json("RIFF"), NOT_WAV, true},
      {"a number", Json(82), NOT_WAV, true},
      {"a boolean", Json(true), NOT_WAV, true},
      {"null", Json(nullptr), NOT_WAV, true},
      {"an empty raw body", framework::Bytes{}, "unreadable WAV audio: ", false},
      {"raw bytes that are not a WAV file", framework::Bytes{'h', 'e', 'l', 'l', 'o'}, "unreadable WAV audio: ", false},
      {"an array of bytes that are not a WAV file", Json::parse("[82, 73, 70, 70, 300]"), "unreadable WAV audio: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = e.call("offline_whisper_transcribe", c.body);
    ASSERT_FALSE(answer.has_value());
    if (c.exact) {
      EXPECT_EQ(answer.error(), c.prefix);
    } else {
      EXPECT_TRUE(answer.error().starts_with(c.prefix)) << answer.error();
    }
  }
  // None of them touched the model.
  EXPECT_EQ(status_of(e)["loaded"], false);
  // The count belongs to the class and not to this engine, so a model kept alive by an earlier
  // test would show up here too.
  EXPECT_EQ(WhisperModel::live_count(), 0);
}

TEST(Transcribe, TranscribesRawAndJsonArrayBodiesWithTheRealRecogniser) {
  EngineApp e;
  auto wav = tone_wav(0.5);
  // The language is sent with spaces around it, which header_text trims before the value is used.
  expect_transcription(e.call("offline_whisper_transcribe", wav, Headers{{"x-language", " en "}, {"x-prompt", "Hello."}}),
                       1.1);
  Json array = Json::array();
  // The same kind of audio sent as an array of numbers, one per byte, which bytes_from_json_array
  // has to turn back into the WAV.
  for (auto b : tone_wav(2.0, 48000, 2)) array.push_back(b);
  expect_transcription(e.call("offline_whisper_transcribe", array), 2.0);
  // A prompt with a non-ASCII character is not sent at all; the run goes on without one.
  expect_transcription(e.call("offline_whisper_transcribe", wav, Headers{{"x-prompt", "Caf\xC3\xA9"}}), 1.1);
}

TEST(Status, ReportsTheFileAndTheCacheWithoutLoading) {
  EngineApp e;
  Json status = status_of(e);
  // Comparing the dumped texts pins the order of the keys as well as their values.
  EXPECT_EQ(status.dump(), Json({{"available", true}, {"loaded", false}, {"model_path", e.model_path().string()}}).dump());
  EXPECT_EQ(WhisperModel::live_count(), 0) << "the status command never loads";
  ASSERT_TRUE(e.call("offline_whisper_warmup").has_value());
  EXPECT_EQ(status_of(e)["loaded"], true);
}

TEST(Status, CountsADirectoryAsMissing) {
  EngineApp e(EngineApp::Model::Missing);
  // This makes the model's own path a directory, so something exists there, but it is not a
  // regular file and gives the same answer as no file at all.
  std::filesystem::create_directories(e.model_path());
  EXPECT_EQ(status_of(e)["available"], false);
  EXPECT_EQ(e.call("offline_whisper_warmup").error(), missing_text(e.model_path()));
}

TEST(Warmup, AnswersNullAndCachesTheModelOnce) {
  EngineApp e;
  auto first = e.call("offline_whisper_warmup");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(first->is_null());
  EXPECT_EQ(WhisperModel::live_count(), 1);
  // The second finds the model cached and does not look at the file again.
  std::filesystem::remove(e.model_path());
  auto second = e.call("offline_whisper_warmup");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(second->is_null());
  EXPECT_EQ(WhisperModel::live_count(), 1);
}

TEST(ModelCache, KeepsWorkingAfterTheFileIsDeleted) {
  EngineApp e;
  ASSERT_TRUE(e.call("offline_whisper_warmup").has_value());
  std::filesystem::remove(e.model_path());
  Json status = status_of(e);
  // The two flags are independent: available looks at the file now, loaded looks at the cache.
  // With the file gone, a cached model must still serve transcriptions and warm-ups.
  EXPECT_EQ(status["available"], false);
  EXPECT_EQ(status["loaded"], true);
  expect_transcription(e.call("offline_whisper_transcribe", tone_wav(1.0)), 1.1);
  EXPECT_TRUE(e.call("offline_whisper_warmup").has_value());
}

TEST(ModelCache, RefusesAMissingUnreadableOrBrokenModel) {
  {
    EngineApp e(EngineApp::Model::Missing);
    const std::string text = missing_text(e.model_path());
    EXPECT_EQ(e.call("offline_whisper_warmup").error(), text);
    EXPECT_EQ(e.call("offline_whisper_transcribe", tone_wav()).error(), text);
    Json status = status_of(e);
    EXPECT_EQ(status["available"], false);
    EXPECT_EQ(status["loaded"], false);
    // A WAV that does not decode fails on the WAV, before any model work.
    EXPECT_TRUE(e.call("offline_whisper_transcribe", framework::Bytes{}).error().starts_with("unreadable WAV audio: "));
  }
  {
    EngineApp e(EngineApp::Model::Missing);
    std::filesystem::create_directories(e.model_path().parent_path());
    // This file does not begin as a model does, and the expected error is the general one about
    // the context, unlike the cut files in the next test, which keep a real model's first bytes.
    std::ofstream(e.model_path()) << "not a whisper model";
    const std::string text = "could not load the offline transcription model: Failed to create a new whisper context.";
    EXPECT_EQ(e.call("offline_whisper_warmup").error(), text);
    EXPECT_EQ(e.call("offline_whisper_transcribe", tone_wav()).error(), text);
    EXPECT_EQ(status_of(e)["loaded"], false) << "a failed load leaves the cache empty";
  }
  {
    // A resource folder that cannot be resolved.
    framework::AppHandle app(framework::AppHandleParts{});
    // The app is put together by hand with no resource folder, so the engine state that the
    // commands look up has to be registered here.
    app.state().manage(std::make_shared<OfflineWhisper>());
    const std::string text = "could not resolve the bundled model path: the resource folder is unknown";
    // The responders capture these promises by reference, so both answers must arrive before the
    // block ends; the two get() calls below wait for them.
    std::promise<Answer> status, warmup;
    framework::CommandCall calls[] = {
        {.name = "offline_whisper_status",
         .responder = std::make_shared<framework::Responder>([&](Answer a) { status.set_value(std::move(a)); })},
        {.name = "offline_whisper_warmup",
         .responder = std::make_shared<framework::Responder>([&](Answer a) { warmup.set_value(std::move(a)); })},
    };
    for (auto& call : calls) ASSERT_TRUE(invoke_handler(call, app));
    EXPECT_EQ(status.get_future().get().error(), text);
    EXPECT_EQ(warmup.get_future().get().error(), text);
  }
}

// Read in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// vector.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ModelCache, RefusesAModelCutShortOrInconsistentWithNothingCachedAndNoLockMarked) {
  const auto good = file_bytes(testing::test_model_file());
  // Works on a copy and overwrites the four bytes at offset 4, where the header keeps the
  // vocabulary size, leaving the rest of the file as it was.
  auto with_vocab_size = [&](std::int32_t n) {
    auto b = good;
    std::memcpy(b.data() + 4, &n, sizeof n);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  const std::string load = "could not load the offline transcription model: ";
  // The cut positions 1024 and 70000 fit the layout of the synthetic model and must move if that
  // layout changes. Losing the last byte names decoder.ln.bias because that tensor ends the file.
  // One extra byte is taken as the start of another tensor record, which ends before its name is
  // read, so the message names no tensor.
  const Case cases[] = {
      {"its first kilobyte", {good.begin(), good.begin() + 1024}, load + "the file is cut short (it ends inside the mel filters)"},
      {"a cut inside the vocabulary", {good.begin(), good.begin() + 70000}, load + "the file is cut short (it ends inside the vocabulary)"},
      {"all but its last byte", {good.begin(), good.end() - 1}, load + "the file is cut short (it ends inside the tensor decoder.ln.bias)"},
      {"half the header", {good.begin(), good.begin() + 24}, load + "the file is cut short (it ends inside the header)"},
      {"no \" \" token", file_bytes(testing::broken_model_file()), load + "the vocabulary lacks the \" \" token that the decoder looks up"},
      {"a vocabulary too small for the special tokens", with_vocab_size(50000),
       load + "the vocabulary has no room for the decoder's special tokens"},
      {"one byte too many", [&] { auto b = good; b.push_back(0); return b; }(), load + "the file is cut short (it ends inside a tensor)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineApp e;
    // Replaces the whole model the engine was set up with. The stream is a temporary, so the file
    // is flushed and closed at the end of this statement, before the warm-up opens it.
    std::ofstream(e.model_path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    EXPECT_EQ(e.call("offline_whisper_warmup").error(), c.error);
    // Nothing was cached by the failed warm-up, so this call tries the load again and must meet
    // the same error.
    EXPECT_EQ(e.call("offline_whisper_transcribe", tone_wav()).error(), c.error);
    EXPECT_EQ(status_of(e)["loaded"], false);
    EXPECT_EQ(WhisperModel::live_count(), 0);
    // A refused file is an ordinary error and not an abnormal end of a lock holder, so neither
    // lock may be marked; a mark would block the recovery below.
    EXPECT_FALSE(e.whisper->model.poisoned());
    EXPECT_FALSE(e.whisper->run_lock.poisoned());
    // c is a reference into the array, so its address tells which case this is; the recovery runs
    // for the first one only.
    if (&c != &cases[0]) continue;
    // Once the model is whole again, the same engine works.
    std::filesystem::copy_file(testing::test_model_file(), e.model_path(), std::filesystem::copy_options::overwrite_existing);
    expect_transcription(e.call("offline_whisper_transcribe", tone_wav()), 1.1);
  }
}

TEST(ModelCache, UnreadableFileGivesTheSystemsText) {
  EngineApp e;
  // A write-only kernel setting is a regular file that no one may open for reading, root
  // included (root passes a file's own permission bits).
  std::filesystem::remove(e.model_path());
  // Links are followed, so this passes the regular-file check and fails only when the file is
  // opened. The link needs the path free, hence the removal before it.
  std::filesystem::create_symlink("/proc/sys/vm/drop_caches", e.model_path());
  auto answer = e.call("offline_whisper_warmup");
  EXPECT_EQ(answer.error(), "could not read the offline transcription model: Permission denied");
}

TEST(ModelCache, AWarmupAndATranscriptionStartedTogetherBothSucceedWithOneModelCached) {
  // Which call finds the cache empty depends on timing, so the race is run several times. The
  // checks hold for either order, and also when both calls load.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EngineApp e;
    auto warmup = e.start("offline_whisper_warmup");
    auto transcription = e.start("offline_whisper_transcribe", tone_wav());
    ASSERT_TRUE(warmup && transcription);
    auto w = testing::wait(*warmup);
    auto t = testing::wait(*transcription);
    ASSERT_TRUE(w.has_value()) << w.error();
    expect_transcription(t, 1.1);
    EXPECT_EQ(WhisperModel::live_count(), 1) << "a model that lost the race is freed after its one call";
    auto slot = e.whisper->model.lock();
    ASSERT_TRUE(slot.has_value());
    // The first star unwraps the lock result and the second reaches the guarded slot, which must
    // hold a model. The guard is declared after the engine, so it is released before the engine
    // goes.
    EXPECT_TRUE((**slot).has_value());
  }
  // Each round's engine is gone by now, and its cached model must have gone with it.
  EXPECT_EQ(WhisperModel::live_count(), 0);
}

TEST(RunLock, RunsTranscriptionsOneAtATime) {
  EngineApp e;
  // Loading beforehand means the calls below have only run_lock left to wait for.
  ASSERT_TRUE(e.call("offline_whisper_warmup").has_value());
  std::optional<std::future<Answer>> first, second;
  {
    // While something holds run_lock, both calls decode and find the model, then wait.
    auto held = e.whisper->run_lock.lock();
    ASSERT_TRUE(held.has_value());
    // Both calls start while the lock is held here, so they queue behind it and compete once the
    // block ends.
    first = e.start("offline_whisper_transcribe", tone_wav(1.0));
    second = e.start("offline_whisper_transcribe", tone_wav(1.5));
    EXPECT_EQ(first->wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // No further wait is needed, because the 300 ms spent on the first call has passed for this
    // one too.
    EXPECT_EQ(second->wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  }
  expect_transcription(testing::wait(*first), 1.1);
  expect_transcription(testing::wait(*second), 1.5);
  // The maximum covers the runs of the whole process so far, including earlier tests, and equals 1
  // only if at least one run took place.
  EXPECT_EQ(run_counters().max_active, 1) << "no two recogniser runs ever overlapped";
}

TEST(PoisonedLock, AFailedRunMarksRunLockForGood) {
  EngineApp e(EngineApp::Model::Broken);
  // Put straight into the cache because the normal load would refuse this file: it lacks the " "
  // token that check_model_file asks for.
  testing::cache_unchecked_model(e, testing::broken_model_file());  // its runs throw inside whisper.cpp
  auto failed = e.call("offline_whisper_transcribe", tone_wav());
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("transcription task failed: ")) << failed.error();
  EXPECT_TRUE(e.whisper->run_lock.poisoned());
  // The first failure carries the text of the task; from then on the marked lock answers, and no
  // later call reaches the recogniser.
  EXPECT_EQ(e.call("offline_whisper_transcribe", tone_wav()).error(), POISONED);
  EXPECT_EQ(e.call("offline_whisper_transcribe", tone_wav()).error(), POISONED);
  // Warm-ups only take the model lock, which is fine.
  EXPECT_TRUE(e.call("offline_whisper_warmup").has_value());
  // The status depends on the model lock, which the failed run did not mark.
  EXPECT_EQ(status_of(e)["loaded"], true);
}

TEST(PoisonedLock, AMarkedModelLockFailsWarmupsAndTranscriptionsAndReadsAsNotLoaded) {
  EngineApp e;
  try {
    auto held = e.whisper->model.lock();
    ASSERT_TRUE(held.has_value());
    // Unwinding destroys the guard while the exception is in flight, and that is what marks the
    // lock.
    throw std::runtime_error("a holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(e.whisper->model.poisoned());
  EXPECT_EQ(e.call("offline_whisper_warmup").error(), POISONED);
  EXPECT_EQ(e.call("offline_whisper_transcribe", tone_wav()).error(), POISONED);
  // Unlike the other two commands, status does not pass the lock's error on; it still answers,
  // with loaded set to false.
  EXPECT_EQ(status_of(e)["loaded"], false);
  EXPECT_EQ(WhisperModel::live_count(), 0);
}

TEST(PoisonedLock, AHolderThatEndsNormallyLeavesNoMark) {
  PoisonLock<int> lock;
  {
    auto held = lock.lock();
    ASSERT_TRUE(held.has_value());
    **held = 5;
  }
  // A mark must depend on an exception leaving the guard's own scope. In the handler the exception
  // is already caught and nothing is unwinding when the guard is destroyed, so the lock has to
  // stay unmarked.
  try {
    throw std::runtime_error("thrown while the lock is free");
  } catch (const std::runtime_error&) {
    auto held = lock.lock();  // taken and released inside a handler: not an abnormal end
    ASSERT_TRUE(held.has_value());
  }
  EXPECT_FALSE(lock.poisoned());
  // The value written in the first block survives both releases. The temporary guard lives until
  // the end of this statement, so the read happens under the lock.
  EXPECT_EQ(**lock.lock(), 5);
}

TEST(ResultJson, KeepsTheRecordsKeyOrder) {
  TranscriptionResult empty{.text = "", .segments = {}, .duration_seconds = 1.1};
  // No segments must give an empty array, not null.
  EXPECT_EQ(to_json(empty).dump(), R"({"text":"","segments":[],"duration_seconds":1.1})");
  TranscriptionResult one{.text = "Hello there", .segments = {{.start = 1.5, .end = 2.75, .text = "Hello there"}},
                          .duration_seconds = 3.0};
  // A whole number of seconds keeps its decimal part, 3.0 and not 3, so the field stays a
  // floating-point number in the text.
  EXPECT_EQ(to_json(one).dump(),
            R"({"text":"Hello there","segments":[{"start":1.5,"end":2.75,"text":"Hello there"}],"duration_seconds":3.0})");
}

}  // namespace
}  // namespace engine
