// The walk over a module pattern's cells, apart from the cell conversion:
// up to 32,768 cells a pattern pass through here, so it takes the shortest
// way for the two common cases, an empty pattern and runs of one cell.

#include <array>
#include <cstring>

#include "song/mod_import.h"

namespace qv {

void convertModPatternBlock(std::span<const uint8_t> from, std::span<uint8_t> to) {
    const size_t bytes = from.size();
    if (bytes == 0) return;
    const uint8_t* in = from.data();
    uint8_t* out = to.data();
    auto storedForm = [](const PatternCell& c) {
        const std::array<uint8_t, CELL_BYTES> b = {c.note, c.instrument, c.effect, c.parameter};
        uint32_t word = 0;
        std::memcpy(&word, b.data(), CELL_BYTES);
        return word;
    };
    uint32_t lastRaw = 0;
    uint32_t cell = storedForm(convertModCell(std::array<uint8_t, CELL_BYTES>{}));
    // A pattern past a short file's end is all zeros, and so is what the
    // empty cell converts to: a module whose order list names patterns it
    // does not hold.
    if (cell == 0 && in[0] == 0 && std::memcmp(in, in + 1, bytes - 1) == 0) {
        std::memset(out, 0, bytes);
        return;
    }
    for (size_t at = 0; at < bytes; at += CELL_BYTES) {
        uint32_t raw;
        std::memcpy(&raw, in + at, CELL_BYTES);
        if (raw != lastRaw) {
            std::array<uint8_t, CELL_BYTES> b;
            std::memcpy(b.data(), &raw, CELL_BYTES);
            cell = storedForm(convertModCell(b));
            lastRaw = raw;
        }
        std::memcpy(out + at, &cell, CELL_BYTES);
    }
}

}  // namespace qv
