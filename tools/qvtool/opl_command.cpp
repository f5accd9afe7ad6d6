// qvtool opl: renders an FM register stream with our YM3812.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "platform/host/sound_file.h"
#include "platform/opl2/register_stream.h"
#include "platform/opl2/ym3812.h"
#include "tools/qvtool/commands.h"
#include "tools/qvtool/input_files.h"
#include "tools/qvtool/options.h"
#include "tools/qvtool/register_file.h"

namespace qv::tool {

namespace {

constexpr const char* HELP =
    "usage: qvtool opl STREAM.txt|.vgm|.dro OUT.wav [--skip N] [--bus-timing]\n"
    "\n"
    "Renders a register stream with our YM3812 to a mono 16-bit WAV at 49,716 Hz,\n"
    "the chip's own rate, at the chip's output scale (a full-level carrier peaks\n"
    "near 4088).\n"
    "\n"
    "The stream is plain text, one command a line ('#' starts a comment):\n"
    "  w REG VAL   write byte VAL to register REG (hexadecimal, no prefix)\n"
    "  s N         render N samples\n"
    "Writes land between samples: those before an 's' reach its first sample.\n"
    "STREAM may also be a VGM file (its first YM3812's writes; other chips' commands are\n"
    "skipped) or a DRO file of version 2.0 or 0.1 (its first chip's writes), told by its\n"
    "signature: each write lands at the chip sample its time falls in, whatever clock the\n"
    "file names.\n"
    "STREAM must be a regular file of at most 64 MiB.\n"
    "\n"
    "  --skip N    the first N samples are a lead-in before the stream's own\n"
    "              sample 0 (as a schedule file's header names): they run but are\n"
    "              left out of the file, and the chip's free-running dividers end\n"
    "              the lead-in at their post-reset phase.\n"
    "  --bus-timing the stream is a write schedule made from real bus writes of\n"
    "              102 master clocks each, run back to back with the last one of\n"
    "              a burst ending at its sample boundary, each write placed at the\n"
    "              first boundary at or after its end (the die-level reference's\n"
    "              schedules): every write gets back its time within its sample,\n"
    "              so those that came early enough reach the sample before, as on\n"
    "              the chip.\n";

}  // namespace

int runOplCommand(Arguments args) {
    std::string input, output;
    uint32_t skip = 0;
    bool busTiming = false;
    OptionReader reader("opl", HELP, OptionReader::Refusal::PointToHelp);
    reader.loneDashIsArgument = true;
    reader.unknownOption = [](std::string_view option) { return "unknown option '" + std::string(option) + "'"; };
    reader.value("--skip",
                 [&](OptionReader::Value n) -> OptionReader::Problem {
                     if (!n) return "--skip needs a sample count";
                     const auto samples = parseDecimal(*n, 0, UINT32_MAX);
                     if (!samples) return "bad sample count '" + std::string(*n) + "' for --skip";
                     skip = *samples;
                     return std::nullopt;
                 })
        .flag("--bus-timing", busTiming)
        .positional({&input, &output}, "too many arguments");
    if (const auto exit = reader.read(args)) return *exit;
    if (input.empty() || output.empty()) return reader.refuse("needs a stream file and an output file");

    const platform::InputFileRead text = platform::readInputFile(input, STREAM_INPUT);
    if (!text.bytes) {
        std::fprintf(stderr, "qvtool opl: %s\n", text.error.c_str());
        return 1;
    }
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.bytes->data()), text.bytes->size());
    platform::StreamParseResult parsed;
    if (isRegisterFile(bytes)) {
        if (busTiming) return reader.refuse("--bus-timing reads schedule files, not VGM or DRO files");
        const RegisterFileRead file = readRegisterFile(bytes);
        if (file.file) parsed.stream = registerStreamOf(*file.file);
        parsed.error = file.error;
    } else {
        parsed = platform::parseRegisterStream(*text.bytes);
    }
    if (!parsed.stream) {
        std::fprintf(stderr, "qvtool opl: %s: %s\n", input.c_str(), parsed.error.c_str());
        return 1;
    }
    if (skip > parsed.stream->totalSamples) {
        return reader.refuse("--skip " + std::to_string(skip) + " is longer than the stream (" +
                             std::to_string(parsed.stream->totalSamples) + " samples)");
    }

    if (busTiming) platform::assignBusTiming(*parsed.stream);
    // A WAV file's data chunk holds at most 2^32 bytes.
    if (parsed.stream->totalSamples - skip > (0xFFFFFFFFull - 44) / 2) {
        return reader.refuse("the stream is too long for a WAV file");
    }

    const std::filesystem::path target{output};
    platform::SoundFileWriter wav{target, platform::soundFileFormatFor(target).value_or(platform::SoundFileFormat::Wav),
                                  platform::Ym3812::SAMPLE_RATE};
    bool good = wav.ok();
    if (good) {
        platform::renderRegisterStream(*parsed.stream, skip,
                                       [&](std::span<const int16_t> s, std::span<const uint16_t>) { wav.write(s); });
        good = wav.commit();
    }
    if (!good) {
        std::fprintf(stderr, "qvtool opl: %s\n", wav.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace qv::tool
