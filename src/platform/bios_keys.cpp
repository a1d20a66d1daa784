// BIOS key codes: character codes and the scan codes of extended keys for
// the plain, Shift, Ctrl and Alt forms of each key.
#include "platform/bios_keys.h"

#include <array>
#include <cstddef>

namespace platform {
namespace {

// Turns a key, a modifier and, for letters and digits, a character into the code and scan pair a
// BIOS keyboard read would give. Keys from Enter to F10 are looked up in a constant table indexed
// by the key's enum value, while letters, digits, minus and equals are worked out in branches
// after it. Both routes end in one helper that writes the pair or refuses an empty one. Nothing
// here is mutable, so calls may come in any order.
struct KeyCodes {
    BaseKey key;
    // Each form: character code, or 0 and a scan code; scan 0 with code 0 = none.
    uint8_t plain_code, plain_scan;
    uint8_t shift_code, shift_scan;
    uint8_t ctrl_code, ctrl_scan;
    uint8_t alt_code, alt_scan;
};

constexpr std::array<KeyCodes, 25> kKeys = {
    {
     {BaseKey::Enter, 13, 0, 13, 0, 10, 0, 0, 28},
     {BaseKey::Esc, 27, 0, 27, 0, 27, 0, 0, 1},
     {BaseKey::Tab, 9, 0, 0, 15, 0, 148, 0, 165},
     {BaseKey::Backspace, 8, 0, 8, 0, 127, 0, 0, 14},
     {BaseKey::Space, 32, 0, 32, 0, 32, 0, 32, 0},
     {BaseKey::Up, 0, 72, 0, 72, 0, 141, 0, 152},
     {BaseKey::Down, 0, 80, 0, 80, 0, 145, 0, 160},
     {BaseKey::Left, 0, 75, 0, 75, 0, 115, 0, 155},
     {BaseKey::Right, 0, 77, 0, 77, 0, 116, 0, 157},
     {BaseKey::Home, 0, 71, 0, 71, 0, 119, 0, 151},
     {BaseKey::End, 0, 79, 0, 79, 0, 117, 0, 159},
     {BaseKey::PgUp, 0, 73, 0, 73, 0, 132, 0, 153},
     {BaseKey::PgDn, 0, 81, 0, 81, 0, 118, 0, 161},
     {BaseKey::Ins, 0, 82, 0, 82, 0, 146, 0, 162},
     {BaseKey::Del, 0, 83, 0, 83, 0, 147, 0, 163},
     {BaseKey::F1, 0, 59, 0, 84, 0, 94, 0, 104},
     {BaseKey::F2, 0, 60, 0, 85, 0, 95, 0, 105},
     {BaseKey::F3, 0, 61, 0, 86, 0, 96, 0, 106},
     {BaseKey::F4, 0, 62, 0, 87, 0, 97, 0, 107},
     {BaseKey::F5, 0, 63, 0, 88, 0, 98, 0, 108},
     {BaseKey::F6, 0, 64, 0, 89, 0, 99, 0, 109},
     {BaseKey::F7, 0, 65, 0, 90, 0, 100, 0, 110},
     {BaseKey::F8, 0, 66, 0, 91, 0, 101, 0, 111},
     {BaseKey::F9, 0, 67, 0, 92, 0, 102, 0, 112},
     {BaseKey::F10, 0, 68, 0, 93, 0, 103, 0, 113},
     }
};
// Compares each row's key with its index at compile time, because the lookup indexes by enum value
// and never checks the key it finds. A row out of place would otherwise give another key's codes.
constexpr bool RowsInKeyOrder() {
    for (size_t i = 0; i < kKeys.size(); ++i) {
        if (static_cast<size_t>(kKeys[i].key) != i) return false;
    }
    return true;
}
static_assert(RowsInKeyOrder(), "kKeys row i is BaseKey i");
// Ties the table's end to F10: F10 is 24 and there are 25 rows, so Letter, the next value, fails
// the index test and reaches its own branch.
static_assert(static_cast<size_t>(BaseKey::F10) + 1 == kKeys.size(), "every key with a row has one");

// Scan codes of the letters a..z (for Alt-letter).
constexpr std::array<uint8_t, 26> kLetterScan = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                 36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                 31, 20, 22, 47, 17, 45, 21, 44};

// On false the outputs keep their old values, so callers must test the result before reading them.
bool Give(uint8_t c, uint8_t s, uint8_t* code, uint8_t* scan) {
    if (c == 0 && s == 0) return false;
    *code = c;
    *scan = s;
    return true;
}

}  // namespace

// Both output pointers must be valid, since a successful lookup writes through them unchecked.
bool BiosKey(BaseKey key, char ch, KeyMod mod, uint8_t* code, uint8_t* scan) {
    const auto index = static_cast<size_t>(key);
    if (index < kKeys.size()) {
        const KeyCodes& k = kKeys[index];
        switch (mod) {
            case KeyMod::None:
                return Give(k.plain_code, k.plain_scan, code, scan);
            case KeyMod::Shift:
                return Give(k.shift_code, k.shift_scan, code, scan);
            case KeyMod::Ctrl:
                return Give(k.ctrl_code, k.ctrl_scan, code, scan);
            case KeyMod::Alt:
                return Give(k.alt_code, k.alt_scan, code, scan);
        }
        return false;
    }
    if (key == BaseKey::Letter) {
        // Capitals are refused too: Shift has to come in through mod, with ch still lower case.
        if (ch < 'a' || ch > 'z') return false;
        const auto n = static_cast<uint8_t>(ch - 'a');
        switch (mod) {
            case KeyMod::None:
                return Give(static_cast<uint8_t>(ch), 0, code, scan);
            case KeyMod::Shift:
                return Give(static_cast<uint8_t>('A' + n), 0, code, scan);
            case KeyMod::Ctrl:
                // Ctrl-A to Ctrl-Z give 1 to 26, so some match other keys: Ctrl-H gives 8 like
                // Backspace, and Ctrl-M gives 13 like Enter.
                return Give(static_cast<uint8_t>(n + 1), 0, code, scan);
            case KeyMod::Alt:
                return Give(0, kLetterScan[n], code, scan);
        }
        return false;
    }
    if (key == BaseKey::Digit) {
        if (ch < '0' || ch > '9') return false;
        // Shift and Ctrl with a digit fall through to false.
        if (mod == KeyMod::None) return Give(static_cast<uint8_t>(ch), 0, code, scan);
        // Alt-1..Alt-9 give 120..128, Alt-0 gives 129.
        if (mod == KeyMod::Alt)
            return Give(0, static_cast<uint8_t>(ch == '0' ? 129 : 119 + (ch - '0')), code, scan);
        return false;
    }
    if (key == BaseKey::Minus) {
        if (mod == KeyMod::None) return Give('-', 0, code, scan);
        if (mod == KeyMod::Alt) return Give(0, 130, code, scan);
        return false;
    }
    if (key == BaseKey::Equals) {
        if (mod == KeyMod::None) return Give('=', 0, code, scan);
        if (mod == KeyMod::Alt) return Give(0, 131, code, scan);
        return false;
    }
    return false;
}

}  // namespace platform
