#include "support/run_qvtool.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qv::test {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ToolRun qvtool(const TempDir& dir, const std::string& args, unsigned timeoutSeconds) {
    return runInDirectory(dir, "'" QV_QVTOOL_PATH "' " + args, timeoutSeconds);
}

ToolRun runInDirectory(const TempDir& dir, const std::string& commandLine, unsigned timeoutSeconds) {
    const auto out = dir.path() / "stdout.txt";
    const auto err = dir.path() / "stderr.txt";
    const auto rc = dir.path() / "rc.txt";
    const std::string limit = timeoutSeconds ? "timeout -s KILL " + std::to_string(timeoutSeconds) + " " : "";
    const std::string command = "cd '" + dir.str() + "' && (" + limit + commandLine + " >'" + out.string() + "' 2>'" +
                                err.string() + "'; echo $? >'" + rc.string() + "')";
    if (std::system(command.c_str()) != 0) return {};
    ToolRun run{std::stoi(readText(rc)), readText(out), readText(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    std::filesystem::remove(rc);
    return run;
}

}  // namespace qv::test
