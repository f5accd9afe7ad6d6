// qvsong: builds a song file (.QVR) from its text source, so that a song
// kept as text can be changed and rebuilt by anyone.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/qvsong/song_source.h"
#include "tools/qvsong/song_writer.h"

namespace {

constexpr std::string_view HELP = R"(usage: qvsong SOURCE OUT.QVR

Reads the song's text source and writes it as a song file with the
tracker's own saver. Nothing is written when the source has a problem: the
message names the line. assets/songs/README.md describes the source format.
)";

// Used just for the printed loop length; SongSource has no field for a first speed, so this value
// never reaches the song file.
constexpr int TRACKER_INITIAL_SPEED = 7;

}  // namespace

int main(int argc, char** argv) {
    // With no argument the view is empty, matches neither help flag, and the count check below
    // prints the usage.
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "-h" || first == "--help") {
        std::fwrite(HELP.data(), 1, HELP.size(), stdout);
        return 0;
    }
    if (argc != 3) {
        std::fwrite(HELP.data(), 1, HELP.size(), stderr);
        return 1;
    }
    const std::string sourcePath = argv[1];
    std::error_code ec;
    std::ifstream in;
    // Some systems open a directory as a stream, so the type is checked first; with ec, a missing
    // path gives false instead of an exception.
    if (std::filesystem::is_regular_file(sourcePath, ec)) in.open(sourcePath, std::ios::binary);
    std::ostringstream text;
    if (in.is_open()) text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
        std::fprintf(stderr, "qvsong: cannot read '%s'\n", sourcePath.c_str());
        return 1;
    }
    try {
        const qv::songtool::SongSource song = qv::songtool::parseSongSource(text.str());
        // Parsing has finished by now: a malformed source throws before the writer is given the
        // output path.
        const std::string error = qv::songtool::writeSongFile(song, argv[2]);
        if (!error.empty()) {
            std::fprintf(stderr, "qvsong: %s\n", error.c_str());
            return 1;
        }
        std::printf("qvsong: wrote %s: %zu patterns, %zu positions, %d instruments, %.1f s a loop\n", argv[2],
                    song.patterns.size(), song.order.size(), song.instrumentCount(),
                    qv::songtool::loopSeconds(song, TRACKER_INITIAL_SPEED));
    } catch (const qv::songtool::SourceError& e) {
        std::fprintf(stderr, "qvsong: %s:%d: %s\n", sourcePath.c_str(), e.line(), e.what());
        return 1;
    }
    return 0;
}
