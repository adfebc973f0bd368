// Running an application: windows of the manifest, web views serving the embedded assets from the
// app's own scheme, and the event loop.
#pragma once

#include "framework/app_handle.hpp"
#include "framework/command.hpp"
#include "framework/context.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace framework {

// The app's own pages live at app://localhost/...
inline constexpr const char* k_app_scheme = "app";
inline constexpr const char* k_app_origin = "app://localhost";

struct RunOptions {
  bool automation = false;            // started by a WebDriver: allow it to drive every view
  bool mock_capture_devices = false;  // tests: WebKit's fake microphone instead of hardware
  // The command line as the application sees it (program path first, the framework's own
  // switches taken out): single instance and deep links read it.
  std::vector<std::string> args;
  // The command line as given, for a restart.
  std::vector<std::string> original_argv;
  // When the process entered `main`, in milliseconds since the epoch (the clock of a page's
  // performance.timeOrigin); under automation the pages get it for timing the start-up.
  double started_at_ms = 0;
  // The folder of the module WebKit loads into the web process; empty: none (the views still
  // work, but a page's request to collect its garbage is refused).
  std::filesystem::path web_process_dir;
};

// The program's own commands; returns false for a name it does not know.
using CommandHandler = std::function<bool(CommandCall&, const AppHandle&)>;

// Runs on the calling (UI) thread until the application exits; returns the exit status, or the
// reason the application could not be built or run. A launch that finds another instance running
// hands it its working folder and arguments and returns 0 without opening a window.
[[nodiscard]] std::expected<int, std::string> run_application(ApplicationContext context,
                                                              AppHandle app,
                                                              CommandHandler handler,
                                                              RunOptions options);

}  // namespace framework
