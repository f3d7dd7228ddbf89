// absolute_home_tool: a stand-in for vantle that refuses to run unless HOME, USERPROFILE and
// QEL_HOME are all absolute paths, and otherwise becomes the real tool: the same arguments,
// environment, working directory and streams. A suite that hands the tool a relative home fails
// every check against it.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "build_paths.h"

/// The exit code of a refusal; the real tool never ends with it.
constexpr int refused = 97;

int main(int /*argc*/, char** argv) {
    for (const char* name : {"HOME", "USERPROFILE", "QEL_HOME"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || !std::filesystem::path(value).is_absolute()) {
            std::cerr << "absolute_home_tool: refused: " << name << " is not an absolute path: "
                      << (value != nullptr ? "'" + std::string(value) + "'" : "unset") << "\n";
            return refused;
        }
    }
    // execv takes a writable argv; the path is copied into storage that outlives the call.
    static std::string real_tool_name = ABSOLUTE_HOME_TOOL_REAL_TOOL;
    char* real_tool = real_tool_name.data();
    argv[0] = real_tool;
    ::execv(real_tool, argv);
    std::cerr << "absolute_home_tool: cannot run " << real_tool << ": " << std::strerror(errno)
              << "\n";
    return 125;
}
