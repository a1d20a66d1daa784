// Program state instance and its reset.
#include "core/state.h"

#include "platform/home_path.h"

namespace core {

ProgramState g_program{};

void ResetProgramState() {
    g_program = ProgramState{};
    BreakFlag.store(0);
    platform::SetHomeDirectory("");
}

}  // namespace core
