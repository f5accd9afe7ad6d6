#pragma once
// Import of Amiga 31-sample modules: title, sample names, order list and the
// pattern cells, with periods mapped to notes and effects to ours.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "state/program_state.h"
#include "song/loader_display.h"
#include "song/song_image.h"

namespace qv {

inline constexpr std::string_view MOD_REFUSED_TITLE = "QUORVANEX 2.2";
inline constexpr std::string_view MOD_REFUSED_BOX_TEXT = "NOT AN AMIGA MODULE !";
inline constexpr std::string_view MOD_REFUSED_MESSAGE = "ERROR: NOT A STANDART 31 INSTRUMENTS AMIGA MODULE!";

// Where the parts of a module lie in its file.
constexpr uint32_t MOD_SAMPLE_HEADERS_OFFSET = 20;
constexpr uint32_t MOD_SAMPLE_HEADER_BYTES = 30;
constexpr uint32_t MOD_SAMPLE_COUNT = 31;
constexpr uint32_t MOD_LENGTH_OFFSET = 950;
constexpr uint32_t MOD_RESTART_OFFSET = 951;
constexpr uint32_t MOD_ORDER_OFFSET = 952;
constexpr uint32_t MOD_ORDER_ENTRIES = 128;
constexpr uint32_t MOD_SIGNATURE_OFFSET = 1080;
constexpr uint32_t MOD_HEADER_BYTES = 1084;  // the patterns follow
// Imported pattern data is limited to what one 64 KB block holds.
constexpr uint32_t MOD_PATTERN_LIMIT_BYTES = 65'536;

// The channel count a signature gives ("M.K.", "xxCH", "xCHN", "FLTx"), or 0
// when the module is refused: another signature, a count of 0, or more
// channels than a song can have.
int modChannelCount(std::span<const uint8_t, 4> signature);

// Note byte for an Amiga period: 0 for period 0 or one outside every band.
uint8_t convertModPeriod(uint16_t period);

struct ConvertedEffect {
    uint8_t effect = 0;
    uint8_t parameter = 0;
    bool operator==(const ConvertedEffect&) const = default;
};
// Our effect and parameter for a module's effect (low nibble) and parameter.
ConvertedEffect convertModEffect(uint8_t effect, uint8_t parameter);

// One 4-byte module cell as our pattern cell.
PatternCell convertModCell(std::span<const uint8_t, 4> bytes);

// Every cell of a pattern block, module bytes to song bytes; both spans
// hold the same whole number of cells.
void convertModPatternBlock(std::span<const uint8_t> from, std::span<uint8_t> to);

// Returns whether the module was accepted.
bool importModFile(ProgramState& state, std::string_view name, LoaderDisplay& display);

}  // namespace qv
