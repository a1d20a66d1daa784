// Program state instance and its reset.
#include "core/state.h"

namespace core {

ProgramState g_program{};

void ResetProgramState() {
    g_program = ProgramState{};
    BreakFlag.store(0);
}

}  // namespace core
