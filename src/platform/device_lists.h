// The devices a user can name: the sound devices (--rx-audio, --tx-audio)
// and the serial ports (--comN, --rx-dsr) with whether this user may open
// them. Printed by --list-audio and --list-serial.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SerialPortEntry {
    std::string path;
    std::string target;  // where a /dev/serial/by-id link points, else empty
    bool may_open = false;
    std::string why_not;  // when it may not be opened
};

// /dev/ttyS* with a UART behind them, /dev/ttyUSB*, /dev/ttyACM*,
// /dev/serial/by-id/*, in that order, each sorted by name. Opens none of them
// (opening a port can key a radio).
std::vector<SerialPortEntry> FindSerialPorts();

void PrintAudioDevices();
void PrintSerialPorts();

}  // namespace platform
