// The application manifest, fixed at build time.
#pragma once

#include "framework/context.hpp"

namespace manifest {

// Builds the whole context from literals of the program; reads nothing at run time.
[[nodiscard]] framework::ApplicationContext generate_context(const framework::AssetTable& assets);

// 32 x 32 RGBA, every pixel opaque: the application's own icon.
[[nodiscard]] framework::Icon default_window_icon();

}  // namespace manifest
