#include "shell/run.hpp"

#include "engine/offline_whisper.hpp"
#include "engine/openmp_wait.hpp"
#include "framework/app.hpp"
#include "shell/manifest/asset_table.hpp"
#include "shell/manifest/context.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {
namespace {

constexpr int k_failure_status = 101;

struct ContextJob {
  std::optional<framework::ApplicationContext> context;
  bool failed = false;
};

void* context_thread_entry(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = manifest::generate_context(manifest::asset_table());
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

// Resources sit beside the program in a build tree (build/shell/resources) and under
// <prefix>/share/zorpavello when installed next to <prefix>/bin.
std::filesystem::path resource_dir() {
  if (const char* dir = std::getenv("ZV_RESOURCE_DIR"); dir && *dir) return dir;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const auto here = exe.parent_path();
  if (std::filesystem::exists(here / "resources", ec)) return here;
  return here.parent_path() / "share" / "zorpavello";
}

// The web process's module: beside the program in a build tree (build/shell/web-process), under
// <prefix>/lib/zorpavello when installed next to <prefix>/bin.
std::filesystem::path web_process_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const auto here = exe.parent_path();
  for (const auto& dir : {here / "web-process", here.parent_path() / "lib" / "zorpavello" / "web-process"})
    if (std::filesystem::exists(dir, ec)) return dir;
  return {};
}

double epoch_ms_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int app_main(int argc, char** argv) {
  engine::give_child_processes_a_short_spin();
  framework::RunOptions options{.started_at_ms = epoch_ms_now(), .web_process_dir = web_process_dir()};
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    options.original_argv.emplace_back(arg);
    // The driver's switch is the framework's, not a deep link.
    if (i > 0 && arg == "--automation") options.automation = true;
    else options.args.emplace_back(arg);
  }
  if (const char* mock = std::getenv("ZV_MOCK_CAPTURE"); mock && std::string_view(mock) == "1") {
    options.mock_capture_devices = true;
  }

  // The manifest is built on a thread with a generous stack, joined at once.
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  pthread_t thread;
  if (int err = pthread_create(&thread, &attr, context_thread_entry, &job); err != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(err));
    return k_failure_status;
  }
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "generate_context");
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    std::fprintf(stderr, "creating the generated application context panicked\n");
    return k_failure_status;
  }

  // Tests only: points the updater at a local stand-in. The signing key is never overridable, so
  // nothing such a stand-in offers can be installed.
  if (const char* endpoint = std::getenv("ZV_TEST_UPDATE_ENDPOINT"); endpoint && *endpoint) {
    job.context->config.plugin_settings["updater"]["endpoints"] = {endpoint};
  }

  framework::AppHandle app(framework::AppHandleParts{.resource_dir = resource_dir()});
  // The one engine state, no model loaded yet; its commands are the program's only own ones.
  app.state().manage(std::make_shared<engine::OfflineWhisper>());
  auto status = framework::run_application(std::move(*job.context), app, engine::invoke_handler, options);
  if (!status) {
    std::fprintf(stderr, "error while running the application: %s\n", status.error().c_str());
    return k_failure_status;
  }
  return *status;
}

}  // namespace shell
