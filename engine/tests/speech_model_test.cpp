// The rules of the recogniser run that do not need a model, and the parameter tables.
#include "engine/speech_model.hpp"

#include <gtest/gtest.h>
#include <whisper.h>

#include <cstring>

namespace engine {
namespace {

// The rows need bracketed parts removed before white space is collapsed and trimmed: taking out
// "[laughs]" leaves two spaces that must become one. Text under two characters is then dropped.
// The nested row needs depth counting, since stopping at the first "]" would keep "c] d".
TEST(SegmentCleaning, FollowsTheBracketWhiteSpaceAndLengthRules) {
  struct Case {
    const char* raw;
    std::optional<std::string> kept;  // none: the segment is dropped
  };
  // Length counts characters, not bytes: one two-byte letter is dropped, two are kept. A hex
  // escape swallows hex digits that follow it, so the character after one must not be 0-9 or a-f.
  const Case cases[] = {
      {" [BLANK_AUDIO]", std::nullopt},
      {"[Music]", std::nullopt},
      {" \t \n ", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
      {" [Music]   Hello    there  ", "Hello there"},
      {" Hello [laughs] there", "Hello there"},
      {"a ] b", "a ] b"},
      {"[a[b]c] d", std::nullopt},  // only "d" is left: one character
      {" Hi [unclosed and the rest", "Hi"},
      {"\xC3\xA9", std::nullopt},   // one accented letter, two bytes
      {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},
      {"ab", "ab"},
      {"(parens) *stars*", "(parens) *stars*"},
      {"x\xC2\xA0\xE3\x80\x80y", "x y"},  // no-break space and ideographic space are white space
      {"\xFF", std::nullopt},                 // one U+FFFD: one character
      {"\xFFok", "\xEF\xBF\xBDok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw ? c.raw : "(null)");
    EXPECT_EQ(clean_segment_text(c.raw), c.kept);
  }
}

// A valid but cut-off start becomes one U+FFFD, while a byte that cannot continue the sequence
// stands alone. After ED the next byte may go up to 9F, so ED A0 80 gives three marks; after F4 it
// may go up to 8F, so F4 90 80 80 gives four.
TEST(SegmentCleaning, ReplacesEachInvalidUtf8SequenceOnce) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},           // a valid four-byte sequence
      {"a\xE2\x82", "a" + fffd},                            // a cut-off sequence is one maximal subpart
      {"\xE2\x82z", fffd + "z"},
      {"\xFF\xFE", fffd + fffd},                            // bytes that never start a sequence
      {"\xED\xA0\x80", fffd + fffd + fffd},                 // a surrogate: ED, then two stray bytes
      {"\xC0\xAF", fffd + fffd},                            // an overlong form
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},      // above U+10FFFF
      {"\xF0\x9F\x98", fffd},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text);
}

// The rows follow processors minus one, held between 1 and 8: 4 gives 3, 64 gives 8. An unknown
// count gives 3, as four processors would. The 0 row matters because the count is unsigned: a bare
// 0 - 1 wraps to a huge number and would end at 8, not 1.
TEST(ThreadRule, ClampsTheProcessorCount) {
  struct Case {
    std::optional<unsigned> processors;
    int threads;
  };
  const Case cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {8, 7}, {9, 8}, {64, 8}, {std::nullopt, 3}, {0, 1}};
  for (auto c : cases) EXPECT_EQ(thread_count_for(c.processors), c.threads) << c.processors.value_or(999);
  ASSERT_TRUE(usable_processors().has_value());
  EXPECT_GE(*usable_processors(), 1u);
}

TEST(SegmentTimes, AreTenMillisecondUnits) {
  EXPECT_EQ(seconds_from_whisper_time(150), 1.5);
  EXPECT_EQ(seconds_from_whisper_time(275), 2.75);
  EXPECT_EQ(seconds_from_whisper_time(0), 0.0);
}

// The code -6 has no text of its own, so it takes the generic text with the number appended.
TEST(RunErrors, CarryTheLibrarysTexts) {
  EXPECT_EQ(whisper_run_error_text(-1), "Failed to calculate the spectrogram for some reason.");
  EXPECT_EQ(whisper_run_error_text(7), "Failed to run the encoder.");
  EXPECT_EQ(whisper_run_error_text(8), "Failed to run the decoder.");
  EXPECT_EQ(whisper_run_error_text(-6), "Generic whisper error. Varies depending on the function. Error code: -6");
}

TEST(Parameters, ContextParametersAreThePartsTable) {
  whisper_context_params p = model_context_params();
  EXPECT_FALSE(p.use_gpu);
  EXPECT_FALSE(p.flash_attn);
  EXPECT_EQ(p.gpu_device, 0);
  EXPECT_FALSE(p.dtw_token_timestamps);
  EXPECT_EQ(p.dtw_aheads_preset, WHISPER_AHEADS_NONE);
  EXPECT_EQ(p.dtw_n_top, -1);
  EXPECT_EQ(p.dtw_aheads.n_heads, 0u);
  EXPECT_EQ(p.dtw_aheads.heads, nullptr);
  EXPECT_EQ(p.dtw_mem_size, 134'217'728u);
}

TEST(Parameters, DecodingParametersAreGreedyDefaultsWithThePartsFields) {
  const whisper_full_params defaults = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  // whisper_full_params holds bare char pointers, so the strings behind them must outlive p. Hence
  // the named variables: a std::nullopt in the conditional below would build a temporary optional
  // that dies with that statement.
  const std::string language = "de";
  const std::optional<std::string> prompt = "Glossary: Zorpavello.", no_prompt;
  for (bool with_prompt : {false, true}) {
    SCOPED_TRACE(with_prompt ? "with a prompt" : "without a prompt");
    whisper_full_params p = decoding_params(language, with_prompt ? prompt : no_prompt, 5);
    EXPECT_EQ(p.strategy, WHISPER_SAMPLING_GREEDY);
    EXPECT_EQ(p.greedy.best_of, 1);
    EXPECT_STREQ(p.language, "de");
    EXPECT_FALSE(p.translate);
    EXPECT_EQ(p.n_threads, 5);
    EXPECT_FALSE(p.print_special);
    EXPECT_FALSE(p.print_progress);
    EXPECT_FALSE(p.print_realtime);
    EXPECT_FALSE(p.print_timestamps);
    EXPECT_TRUE(p.suppress_blank);
    if (with_prompt) {
      EXPECT_STREQ(p.initial_prompt, "Glossary: Zorpavello.");
    } else {
      // With no prompt the library's own pointer must stay; EXPECT_EQ compares addresses here, not
      // characters.
      EXPECT_EQ(p.initial_prompt, defaults.initial_prompt);
    }
    // Everything else is the greedy default.
    EXPECT_EQ(p.no_context, defaults.no_context);
    // These values are spelled out, so a library update that moves a default fails here, which
    // comparing with defaults would not show.
    EXPECT_EQ(p.temperature, 0.0f);
    EXPECT_EQ(p.temperature_inc, 0.2f);
    EXPECT_EQ(p.entropy_thold, 2.4f);
    EXPECT_EQ(p.logprob_thold, -1.0f);
    EXPECT_EQ(p.no_speech_thold, 0.6f);
    EXPECT_FALSE(p.vad);
    EXPECT_EQ(p.new_segment_callback, nullptr);
    EXPECT_EQ(p.progress_callback, nullptr);
    EXPECT_EQ(p.encoder_begin_callback, nullptr);
    EXPECT_EQ(p.abort_callback, nullptr);
    EXPECT_EQ(p.logits_filter_callback, nullptr);
    EXPECT_EQ(p.n_max_text_ctx, defaults.n_max_text_ctx);
    EXPECT_EQ(p.offset_ms, defaults.offset_ms);
    EXPECT_EQ(p.duration_ms, defaults.duration_ms);
    EXPECT_EQ(p.token_timestamps, defaults.token_timestamps);
    EXPECT_EQ(p.single_segment, defaults.single_segment);
    EXPECT_EQ(p.no_timestamps, defaults.no_timestamps);
    EXPECT_EQ(p.suppress_nst, defaults.suppress_nst);
    EXPECT_EQ(p.max_len, defaults.max_len);
    EXPECT_EQ(p.audio_ctx, defaults.audio_ctx);
    EXPECT_EQ(p.detect_language, defaults.detect_language);
    EXPECT_EQ(p.beam_search.beam_size, defaults.beam_search.beam_size);
  }
}

}  // namespace
}  // namespace engine
