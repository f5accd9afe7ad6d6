// The program sees the host only through platform/: no SDL or POSIX header
// anywhere else.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

// Walks the listed source directories and checks each .cpp and .h line against one pattern of host
// headers, so an offending include is reported with its file and line.
TEST(Layout, NoHostHeadersOutsidePlatform) {
    const std::filesystem::path root = QV_SOURCE_DIR;
    // The name must directly follow the bracket or quote but may continue: <SDL2/SDL.h> matches,
    // while "platform/sdl/sdl_window.h" and <csignal> do not.
    const std::regex hostInclude(
        R"(#\s*include\s*[<"](SDL|unistd\.h|sys/|fcntl\.h|dirent\.h|termios\.h|pthread\.h|sndfile|dlfcn\.h|)"
        R"(signal\.h|poll\.h|sched\.h|pwd\.h|spawn\.h|arpa/|netinet/))");
    int scanned = 0;
    // A new top-level directory goes unchecked until it is added here.
    for (const char* dir :
         {"layout", "state", "arena", "dos", "screen", "input", "shell", "song", "editors", "sound", "play", "player",
          "tools", "tests", "bench"}) {
        // The iterator would throw on a missing directory.
        if (!std::filesystem::exists(root / dir)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / dir)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            if (entry.path().filename() == "layout_test.cpp") continue;  // names the headers it looks for
            ++scanned;
            std::ifstream in(entry.path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n) {
                EXPECT_FALSE(std::regex_search(line, hostInclude)) << entry.path() << ":" << n << ": " << line;
            }
        }
    }
    // With missing directories skipped, a wrong root would otherwise pass with nothing read.
    EXPECT_GT(scanned, 0);
}

}  // namespace
