#include "input/keys.h"

#include <optional>

namespace qv {

TypedKey readTypedKey(ProgramState& state) {
    platform::Machine& machine = state.machine;
    for (;;) {
        if (const std::optional<uint16_t> code = machine.keyboard.pop()) {
            uint8_t c = static_cast<uint8_t>(*code & 0xFF);
            if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
            return {c, static_cast<uint8_t>(*code >> 8)};
        }
        machine.idle();
    }
}

uint8_t pianoSemitone(TypedKey key) {
    switch (key.character) {
    case 'Q':
    case 'A': return 1;
    case 'Z':
    case 'W': return 2;
    case 'S': return 3;
    case 'E': return 4;
    case 'D': return 5;
    case 'F': return 6;
    case 'T': return 7;
    case 'G': return 8;
    case 'Y': return 9;
    case 'H': return 10;
    case 'U': return 11;
    case 'J': return 12;
    default: return 0;
    }
}

}  // namespace qv
