// engine_bench_transcribe RESOURCE_DIR WAV
// One offline_whisper_transcribe call as the shell makes it: the WAV file's bytes become the raw
// request body, invoke_handler runs the call on the blocking pool, the answer is awaited. The
// model is RESOURCE_DIR/resources/models/ggml-base.en-q5_1.bin. Prints the transcript text.
#include "engine/offline_whisper.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s RESOURCE_DIR WAV\n", argv[0]);
    return 2;
  }
  // Read in one piece, as the shell takes a request body in large blocks: a character-wise copy
  // takes 0.1 s for a minute of 48 kHz stereo and would be counted against the engine.
  framework::Bytes body;
  {
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size >= 0) {
      body.resize(static_cast<std::size_t>(size));
      in.seekg(0);
      in.read(reinterpret_cast<char*>(body.data()), size);
    }
    if (size < 0 || !in) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 1;
    }
  }
  framework::AppHandle app(framework::AppHandleParts{.resource_dir = argv[1]});
  app.state().manage(std::make_shared<engine::OfflineWhisper>());

  std::promise<framework::Answer> answered;
  framework::CommandCall call{
      .name = "offline_whisper_transcribe",
      .window_label = "main",
      .body = std::move(body),
      .headers = framework::Headers{{"x-language", "en"}},
      .responder = std::make_shared<framework::Responder>([&](framework::Answer a) { answered.set_value(std::move(a)); }),
  };
  if (!engine::invoke_handler(call, app)) return 1;
  framework::Answer answer = answered.get_future().get();
  if (!answer) {
    std::fprintf(stderr, "%s\n", answer.error().c_str());
    return 1;
  }
  std::printf("%s\n", (*answer)["text"].get<std::string>().c_str());
  const char* spin = std::getenv("GOMP_SPINCOUNT");
  std::fprintf(stderr, "%zu segments, %.1f s, GOMP_SPINCOUNT %s\n", (*answer)["segments"].size(),
               (*answer)["duration_seconds"].get<double>(), spin ? spin : "unset");
  return 0;
}
