/*
 * Loads a parsed song into the tracker's own memory on a platform::Machine and has saveSongFile
 * write the file from there. The path is checked first, then the state is started, the counts are
 * set, and names, order, voices and cells are poked in before the save. The result is an empty
 * string on success and a message otherwise; the save comes last, so earlier failures return
 * without calling it.
 */
#include "tools/qvsong/song_writer.h"

#include <memory>

#include "arena/arena.h"
#include "arena/flat_memory.h"
#include "platform/machine.h"
#include "state/program_state.h"
#include "shell/startup.h"
#include "song/song_file.h"
#include "song/song_image.h"

namespace qv::songtool {

namespace {

// Room for 256 patterns of 9 channels; the song image itself needs far less.
constexpr uint16_t ARENA_KB = 1'024;

// Fills the whole field, with zeros after the text. A name of exactly NAME_BYTES characters gets
// no closing zero, and anything longer is cut.
void pokeText(ProgramState& state, uint32_t address, const std::string& text) {
    for (size_t i = 0; i < NAME_BYTES; ++i) {
        flatPokeByte(state.memory(), address + uint32_t(i), i < text.size() ? uint8_t(text[i]) : 0);
    }
}

}  // namespace

std::string writeSongFile(const SongSource& song, const std::filesystem::path& out) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(out, ec);
    // A path that ends in a separator has no file name and is refused here.
    if (ec || !full.has_filename()) return "'" + out.string() + "' names no file";
    const std::string fileName = full.filename().string();
    // The saver goes through DOS, where these would split or widen the name.
    if (fileName.find_first_of("\\:*?") != std::string::npos) {
        return "the output file name '" + fileName + "' must not hold \\ : * or ?";
    }

    if (!std::filesystem::is_directory(full.parent_path(), ec)) {
        return "cannot write '" + out.string() + "': no such directory";
    }

    // The machine starts in the output's directory, so the saver can be given the bare file name.
    platform::Machine machine(platform::MachineConfig{.xms = {.freeKb = ARENA_KB + ARENA_RESERVE_KB},
                                                      .startDirectory = full.parent_path().string()},
                              std::make_unique<platform::RecordingTextScreen>());
    ProgramState state(machine);
    if (!startTrackerState(state)) return "the tracker's song memory could not be set up";

    SongSettings& s = state.song;
    s.channelCount = static_cast<int16_t>(song.channels);
    s.fmVoiceSetting = s.channelCount;
    computeMaxPatterns(state);
    // maxPatterns is read after computeMaxPatterns, with the channel count already set, and bounds
    // the cells written below.
    if (int(song.patterns.size()) > s.maxPatterns) {
        return "the song has " + std::to_string(song.patterns.size()) + " patterns; " +
               std::to_string(s.maxPatterns) + " fit";
    }
    s.patternCount = static_cast<int16_t>(song.patterns.size());
    s.songLength = static_cast<int16_t>(song.order.size());
    s.restartPosition = static_cast<int16_t>(song.restartPosition);
    s.instrumentCount = static_cast<int16_t>(song.instrumentCount());
    s.timerDivisor = song.timerDivisor;

    // Name slot 0 holds the song's name; instruments are numbered from 1, so they never overwrite
    // it.
    pokeText(state, state.songPlace().instrumentNameAddress(0), song.name);
    for (size_t position = 0; position < song.order.size(); ++position) {
        flatPokeByte(state.memory(), state.songPlace().orderEntryAddress(uint32_t(position)), song.order[position]);
    }
    for (const InstrumentSource& instrument : song.instruments) {
        const uint32_t voice = state.songPlace().instrumentVoiceAddress(uint32_t(instrument.number));
        for (size_t i = 0; i < VOICE_BYTES; ++i) {
            // The source gives 13 voice bytes; the rest of the record, up to VOICE_BYTES, is set
            // to 0.
            flatPokeByte(state.memory(), voice + uint32_t(i), i < instrument.voice.size() ? instrument.voice[i] : 0);
        }
        pokeText(state, state.songPlace().instrumentNameAddress(uint32_t(instrument.number)), instrument.name);
    }
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        for (int row = 0; row < ROWS_PER_PATTERN; ++row) {
            for (int channel = 0; channel < song.channels; ++channel) {
                writeCell(state, uint32_t(p), uint32_t(row), uint32_t(channel), song.cell(p, row, channel));
            }
        }
    }
    if (!saveSongFile(state, fileName)) {
        return "cannot write '" + out.string() + "': " +
               (state.statusMessage.empty() ? std::string("the save failed") : state.statusMessage);
    }
    return {};
}

}  // namespace qv::songtool
