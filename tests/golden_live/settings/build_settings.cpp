// Settings fixed when the suite is built; compiled into each suite executable with its own values.
#include "build_settings.h"

#include "build_paths.h"

#ifndef GOLDEN_LIVE_DEFAULT_TOOL
#error "GOLDEN_LIVE_DEFAULT_TOOL must name the build path of the tool executable"
#endif
#ifndef GOLDEN_LIVE_PROJECT_ROOT
#error "GOLDEN_LIVE_PROJECT_ROOT must name the build path of the project root"
#endif
#ifndef GOLDEN_LIVE_BUILD_FOLDER
#error "GOLDEN_LIVE_BUILD_FOLDER must name the build path of the executable's build folder"
#endif

namespace golden_live::build_settings {

std::string_view default_tool_path() { return build_paths::GOLDEN_LIVE_DEFAULT_TOOL; }

std::string_view project_root() { return build_paths::GOLDEN_LIVE_PROJECT_ROOT; }

std::string_view build_folder() { return build_paths::GOLDEN_LIVE_BUILD_FOLDER; }

}  // namespace golden_live::build_settings
