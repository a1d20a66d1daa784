// Any bytes a terminal could send through the terminal key parser: every key
// it gives is a character code or an extended key with its scan code, and it
// never gives more keys than bytes.
#include <cstdint>
#include <cstddef>

#include "platform/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto keys = platform::ParseTerminalKeys(data, size);
    if (keys.size() > size) __builtin_trap();
    for (const platform::TerminalKey& k : keys) {
        if (k.break_key && k.code != 3) __builtin_trap();
        if (k.code == 0 && k.scan == 0) __builtin_trap();  // an extended key has its scan code
    }
    return 0;
}
