// The real manifest, windows and bridge, with "bench_echo" in place of the engine: it takes the
// body as raw bytes or as {"data": [numbers]} and answers the byte count and sum.
#include "framework/app.hpp"
#include "shell/manifest/asset_table.hpp"
#include "shell/manifest/context.hpp"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  framework::RunOptions options;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i > 0 && arg == "--automation") options.automation = true;
    else options.args.emplace_back(arg);
  }
  auto context = manifest::generate_context(manifest::asset_table());
  // Its own single-instance name, so it never hands over to a running program.
  context.config.identifier += ".bridge-bench";
  auto handler = [](framework::CommandCall& call, const framework::AppHandle&) {
    if (call.name != "bench_echo") return false;
    std::uint64_t count = 0, sum = 0;
    if (const auto* bytes = std::get_if<framework::Bytes>(&call.body)) {
      for (auto b : *bytes) sum += b;
      count = bytes->size();
    } else {
      const auto& json = std::get<framework::Json>(call.body);
      if (json.contains("data") && json["data"].is_array()) {
        for (const auto& v : json["data"]) {
          if (!v.is_number_unsigned()) continue;
          sum += v.get<std::uint64_t>() & 255u;
          ++count;
        }
      }
    }
    call.responder->resolve({{"count", count}, {"sum", sum}});
    return true;
  };
  auto status = framework::run_application(std::move(context), framework::AppHandle(), handler, options);
  if (!status) {
    std::fprintf(stderr, "error while running the application: %s\n", status.error().c_str());
    return 101;
  }
  return *status;
}
