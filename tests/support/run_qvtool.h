#pragma once
// Runs the built qvtool in a directory and collects what it said.

#include <string>

#include "support/temp_dir.h"

namespace qv::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// args are shell words, e.g. "dump SONG.QVR --json". With timeoutSeconds,
// a run that takes longer is killed (and its exit code is 137).
ToolRun qvtool(const TempDir& dir, const std::string& args, unsigned timeoutSeconds = 0);

// Any command line (shell words) run the same way.
ToolRun runInDirectory(const TempDir& dir, const std::string& commandLine, unsigned timeoutSeconds = 0);

// A whole file as text.
std::string readText(const std::filesystem::path& path);

}  // namespace qv::test
