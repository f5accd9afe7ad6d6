#include "state/program_state.h"

namespace qv {

DosText errorMessage(uint16_t code) { return "QV-DOS: ERROR N\xF8 " + std::to_string(code) + " FOUND!"; }

void ProgramState::reportError(uint16_t code) { statusMessage = errorMessage(code); }

}  // namespace qv
