#include "play/indicators.h"

#include <algorithm>

#include "screen/image.h"
#include "sound/replay.h"

namespace qv {

namespace {

void writeDacEntry(ProgramState& state, uint8_t index) {
    platform::PortBus& ports = state.machine.ports;
    ports.out(platform::port::DAC_WRITE_INDEX, index);
    ports.out(platform::port::DAC_DATA, state.startup.red[index]);
    ports.out(platform::port::DAC_DATA, state.startup.green[index]);
    ports.out(platform::port::DAC_DATA, state.startup.blue[index]);
}

void flashIndicator(ProgramState& state, int k) {
    StartupData& s = state.startup;
    for (int i = 0; i < INDICATOR_BLOCK_COLOURS; ++i) {
        const auto entry = static_cast<uint8_t>(INDICATOR_BLOCK_COLOURS * k + i);
        const auto& [r, g, b] = s.indicatorRamp[static_cast<size_t>(i)];
        s.red[entry] = r;
        s.green[entry] = g;
        s.blue[entry] = b;
        writeDacEntry(state, entry);
    }
}

}  // namespace

void decayIndicator(ProgramState& state, int k) {
    StartupData& s = state.startup;
    const auto first = static_cast<size_t>(INDICATOR_BLOCK_COLOURS * k);
    const size_t last = first + INDICATOR_BLOCK_COLOURS - 1;
    for (auto* table : {&s.red, &s.green, &s.blue}) {
        std::copy(table->begin() + static_cast<std::ptrdiff_t>(first) + 1,
                  table->begin() + static_cast<std::ptrdiff_t>(last) + 1,
                  table->begin() + static_cast<std::ptrdiff_t>(first));
        (*table)[last] = (*table)[INDICATOR_BACKGROUND];
    }
    for (size_t entry = first; entry <= last; ++entry) writeDacEntry(state, static_cast<uint8_t>(entry));
}

void updateIndicators(ProgramState& state, int n) {
    for (int k = 1; k <= n; ++k) {
        // Track t sounds on chip channel n - 1 - t, so block k shows track k - 1.
        if (sound::takeNoteStarted(state.sound, static_cast<uint16_t>(n - k)) != 0) {
            flashIndicator(state, k);
        } else {
            decayIndicator(state, k);
        }
    }
}

void fadeOutIndicators(ProgramState& state) {
    for (int step = 0; step < INDICATOR_BLOCK_COLOURS; ++step) {
        waitVerticalRetrace(state.machine);
        waitVerticalRetrace(state.machine);
        for (int k = 1; k <= INDICATOR_BLOCKS; ++k) decayIndicator(state, k);
    }
}

}  // namespace qv
