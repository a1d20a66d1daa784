// The BIOS key codes of the PC keyboard: a key with at most one of Shift,
// Ctrl or Alt gives a character code, or 0 and a scan code. Shared by the
// window's key events and the key scripts.
#pragma once

#include <cstdint>

namespace platform {

enum class BaseKey : uint8_t {
    Enter,
    Esc,
    Tab,
    Backspace,
    Space,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PgUp,
    PgDn,
    Ins,
    Del,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    Letter,  // ch holds 'a'..'z'
    Digit,   // ch holds '0'..'9'
    Minus,
    Equals,
};

enum class KeyMod : uint8_t { None, Shift, Ctrl, Alt };

// code != 0: a character; code == 0: an extended key with `scan`. False when
// the combination gives no BIOS key.
bool BiosKey(BaseKey key, char ch, KeyMod mod, uint8_t* code, uint8_t* scan);

}  // namespace platform
