// Serial ports COM_1..COM_8 for the transmitter's TxD and PTT lines: device
// paths from the options (record:FILE a recording device for tests), opened
// at first use with DTR on and RTS off, modem-control writes as TIOCMSET,
// the line-control break bit as TIOCSBRK/TIOCCBRK issued at its audio time.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kLcrBreak = 0x40;

// Path of COM_(index+1); taken from g_options.com unless set here.
void SetSerialPath(int index, const std::string& path);

// A write to the modem control register of port index 0..7 (DTR bit 0, RTS bit 1).
// RTS is the PTT and goes where --ptt says: RTS as written, the DTR line
// instead (both lines off unkeyed), the rig's CAT port, or nowhere.
void SerialWriteModemControl(int index, uint8_t value);
// A write to the line control register; the break bit takes effect when the
// played audio reaches audio_units (at once for a recording device).
void SerialWriteLineControl(int index, uint8_t value, uint64_t audio_units);

// Where the break thread reads how far playback has got, in clock units;
// null issues breaks at once. real_time false sends breaks and modem-control
// changes only to recording devices (the audio goes to a file, not to a radio).
void SerialSetTxdClock(uint64_t (*played_units)(), bool real_time);
// Waits until every queued break toggle has been issued.
void SerialDrain();

// Drops RTS on every open port and closes them, releases a CAT rig (exit, tests).
void SerialCloseAll();
// Closes everything and forgets paths, messages, recordings and a failed rig.
void ResetSerial();

}  // namespace platform
