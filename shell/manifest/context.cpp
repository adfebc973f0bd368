/*
 * Fills the application's context from literals and build settings: two windows, the content
 * policy, plugin settings, package details, permission tables and an icon drawn pixel by pixel.
 * The windows come first, since their labels are handed to the permission tables. The context
 * keeps a pointer to the caller's asset table, which must outlive it.
 */
#include "shell/manifest/context.hpp"

#include "shell/manifest/build_settings.hpp"
#include "shell/manifest/permissions.hpp"

#include <algorithm>
#include <cmath>

namespace manifest {

framework::ApplicationContext generate_context(const framework::AssetTable& assets) {
  framework::ApplicationContext ctx;
  auto& config = ctx.config;
  config.product_name = "Zorpavello";
  // The version is written again as numbers in ctx.package below; both must change together.
  config.version = "0.2.1";
  config.identifier = "com.vintrel.pelvarn-desktop";

  // permission_tables grants the updater, autostart and journal lock operations to the literal
  // label "main", so renaming this window would cut it off from them.
  config.windows.push_back(framework::WindowDefinition{
      .label = "main",
      .title = "Zorpavello",
      .url = "index.html",
      .width = 1000,
      .height = 700,
  });
  config.windows.push_back(framework::WindowDefinition{
      .label = "floater",
      .title = "Zorpavello",
      .url = "index.html#/floater",
      .width = 220,
      .height = 72,
      .visible = false,
      .centered = true,
      .resizable = false,
      .decorations = false,
      .transparent = true,
      .shadow = false,
      .always_on_top = true,
      .skip_taskbar = true,
      .accept_first_mouse = true,
  });
  // The API address counts twice: alone as a connect source, and through service_reach, with the
  // permitted hosts, as an image and media source.
  config.content_security_policy =
      content_security_policy(build_settings::api_base_url, build_settings::streaming_url, service_reach(build_settings::api_base_url));
  config.dev_url = "http://localhost:1420/";
  config.frontend_dist = "../webui/dist";

  config.plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"zorpavello", "pelvarnapp"}}}}};
  config.plugin_settings["updater"] = {{"endpoints", {build_settings::update_endpoint}},
                                       {"pubkey", build_settings::update_pubkey}};

  ctx.package = framework::PackageDetails{
      .name = "Zorpavello",
      .version = {0, 2, 1},
      .authors = "Vintrel",
      .description = "A desktop application built on the web-view framework",
      .package_name = "pelvarn-desktop",
  };
  ctx.default_window_icon = default_window_icon();
  std::vector<std::string> labels;
  for (const auto& w : config.windows) labels.push_back(w.label);
  ctx.permissions = permission_tables(labels);
  ctx.assets = &assets;
  return ctx;
}

framework::Icon default_window_icon() {
  constexpr int n = 32;
  framework::Icon icon{.width = n, .height = n, .rgba = std::vector<std::uint8_t>(n * n * 4)};
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Four bytes a pixel, row by row: x = 1, y = 2 starts at (2 * 32 + 1) * 4 = 260. Both must lie
    // in 0..31.
    auto* p = &icon.rgba[(y * n + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Later shapes paint over earlier ones, so the order below matters. Each pixel is tested at
      // its centre, hence the added 0.5.
      put(x, y, 0xff, 0x6b, 0x6b);  // coral background
      const double fx = x + 0.5, fy = y + 0.5;
      // The mascot's face, a cream disc on the left.
      const double face = std::hypot(fx - 12, fy - 17);
      if (face < 8) put(x, y, 0xff, 0xf4, 0xe6);
      // Its eyes.
      if (std::hypot(fx - 9.5, fy - 16) < 1.3 || std::hypot(fx - 14.5, fy - 16) < 1.3) put(x, y, 0x2b, 0x26, 0x21);
      // Headphones: a band over the head and a cup on each side.
      const double band = std::hypot(fx - 12, fy - 16);
      if (band > 9 && band < 10.6 && fy < 16) put(x, y, 0x2b, 0x26, 0x21);
      if ((std::abs(fx - 3) < 1.6 || std::abs(fx - 21) < 1.6) && fy > 14 && fy < 21) put(x, y, 0x2b, 0x26, 0x21);
    }
  }
  // Sound-wave bars on the right.
  const int heights[] = {6, 12, 8};
  for (int i = 0; i < 3; ++i) {
    const int x0 = 24 + i * 2;
    // Bars are centred on row 16: height 6 fills rows 13 to 18. Steps of 2 put them in columns 24,
    // 26 and 28, with background between.
    for (int y = 16 - heights[i] / 2; y < 16 + heights[i] / 2; ++y) put(x0, y, 0xff, 0xfc, 0xf7);
  }
  return icon;
}

}  // namespace manifest
