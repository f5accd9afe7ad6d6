#pragma once
// qvtool's commands. Each takes the arguments after its own name and returns
// the process exit code; messages for the user go to stdout, errors to stderr.

#include <span>
#include <string_view>

namespace qv::tool {

using Arguments = std::span<const std::string_view>;

int runDumpCommand(Arguments args);
int runOplCommand(Arguments args);
int runRegsCommand(Arguments args);
int runRenderCommand(Arguments args);
int runVgmCommand(Arguments args);
int runDroCommand(Arguments args);
int runDriveCommand(Arguments args);
int runSbiCommand(Arguments args);

}  // namespace qv::tool
