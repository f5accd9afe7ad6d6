// qvtool: the tracker's command-line companion. It runs the tracker's own
// code on the virtual machine, so what it reports is what the tracker does.

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/host/input_file.h"
#include "tools/qvtool/commands.h"
#include "tools/qvtool/text_output.h"

namespace {

struct Command {
    std::string_view name;
    int (*run)(qv::tool::Arguments);
    std::string_view summary;
};

constexpr Command COMMANDS[] = {
    {"dump", qv::tool::runDumpCommand,
     "load a song (.QVR), track (.TRK) or module (.MOD) file with the tracker's own loader\n"
     "         and print the song it gives: settings, names, order list, instruments and\n"
     "         patterns as text, or everything as one JSON object (--json)"},
    {"opl", qv::tool::runOplCommand, "render an FM register stream to a WAV file with our OPL2"},
    {"regs", qv::tool::runRegsCommand, "play a song on the virtual machine and print every FM (or speaker) write"},
    {"render", qv::tool::runRenderCommand, "play a song on the virtual machine and write its sound to WAV or FLAC"},
    {"vgm", qv::tool::runVgmCommand, "play a song on the virtual machine and write its FM writes as a VGM file"},
    {"dro", qv::tool::runDroCommand, "play a song on the virtual machine and write its FM writes as a DRO file"},
    {"drive", qv::tool::runDriveCommand, "run the tracker on the virtual machine from a script of keys, clicks and shots"},
    {"sbi", qv::tool::runSbiCommand, "export one FM instrument of a song to an SBI instrument file, or import one"},
};

void printHelp(std::FILE* out) {
    std::fprintf(out, "usage: qvtool COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : COMMANDS) {
        std::fprintf(out, "  %-6.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                     static_cast<int>(c.summary.size()), c.summary.data());
    }
    std::fprintf(out, "\n'qvtool COMMAND --help' describes one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(args.empty() ? stderr : stdout);
        return args.empty() ? 1 : 0;
    }
    for (const Command& c : COMMANDS) {
        if (c.name != args[0]) continue;
        const int code = c.run(qv::tool::Arguments(args).subspan(1));
        // Output that never arrived (a full disk, say) is a failure.
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            const int error = qv::tool::outputError() ? qv::tool::outputError() : errno;
            std::fprintf(stderr, "qvtool %.*s: cannot write the output%s%s\n", static_cast<int>(c.name.size()),
                         c.name.data(), error ? ": " : "", error ? qv::platform::fileErrorText(error).c_str() : "");
            return 1;
        }
        return code;
    }
    std::fprintf(stderr, "qvtool: unknown command '%.*s' (try 'qvtool --help')\n", static_cast<int>(args[0].size()),
                 args[0].data());
    return 1;
}
