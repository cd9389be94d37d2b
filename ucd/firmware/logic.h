// The board status announcement, and programming of the board's logic
// device with the external tool /dos/logicburn.
#pragma once

constexpr const char* LOGIC_TOOL = "/dos/logicburn";
constexpr const char* LOGIC_BLANK = "/dos/blank.bif";
constexpr const char* LOGIC_PROG = "/dos/prog.bif";
// The marker that asks the uC for a SETTINGS exchange (a flag of the board
// status); removed once the uC took our SETTINGS.
constexpr const char* FORCE_SETTINGS = "/dos/forcesettings";

// Queues ARM_STATUS: the firmware on the drive, the update mode, the
// firmware modification of the settings file and two flags.
void send_arm_status(int update_mode);

// Verifies the tool and the images (blink forever when one fails) and runs
// the tool: once with the blank image in update mode 2 (blank), otherwise
// with the blank image and then the working image.
void program_pld();
