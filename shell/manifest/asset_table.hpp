// The web UI compiled into the program (the definition is generated at build time).
#pragma once

#include "framework/assets.hpp"

namespace manifest {
[[nodiscard]] const framework::AssetTable& asset_table();
}
