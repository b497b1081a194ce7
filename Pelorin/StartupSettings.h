// The process-wide start-up settings of the server and the reading of its
// command line into them. main and the start order write them before any
// other thread exists; afterwards they are only read. Addresses are IPv4
// in host order (a.b.c.d is a<<24 | b<<16 | c<<8 | d).
#pragma once

#include "CSLog.h"

#include <cstdint>
#include <iomanip>

#define PELORIN_HNAME_SIZE 128 // at most 127 characters and the terminator

extern int xbarid;                   // core service id, 1..32767
extern char hname[PELORIN_HNAME_SIZE]; // service name
extern uint32_t seripint;            // where the daemons bind; 0: all interfaces
extern uint32_t seradvipint;         // advertised for the peer and client daemons; 0: none
extern uint32_t grpipint;            // multicast group
extern uint32_t rhmipint;            // hardware-board daemon address
extern uint32_t rhmadvipint;         // advertised for the hardware-board daemon; 0: none
extern int portbase;
extern int ncport;                   // client applications, base + 57
extern uint16_t serport;             // peer servers, base + 60
extern uint16_t infoport;            // information desk, base + 70
extern int rhmport;                  // hardware boards, base + 80
extern uint16_t grpport;             // the cross bar's multicast daemon
extern uint16_t xbargrpport;         // multicast group port of the cross bar
extern int csadvport;                // announcement daemon
extern int setype;                   // simulator type handed to the simulation engine
extern bool sePulseDetectReport;     // false: pulse (E-field) detection is not reported

// A simulator type as start-up hands it to the simulation engine (8: Brevian).
typedef int32_t SESimulatorType;

// The simulation engine's module that start-up configures for a simulator
// type: 0x6ff, whatever the type, since the server runs one module only.
uint32_t getSimulatorModuleId(SESimulatorType type);

// The start-up defaults, the host name as service name, and Debug_Level 0.
void setStartupDefaults();

// Reads the options from argv[1] on into the settings and logger switches,
// reporting invalid values and keeping the previous setting; then names the
// service after xbarid when it is still nameless.
void parseStartupOptions(int argc, char** argv);

// An INFO record of a labelled setting: the label padded to 39 columns and
// ": ", then whatever is streamed after it.
#define VESO_LOG_SETTING(label) VESO_LOG(INFO) << std::left << std::setw(39) << (label) << ": "
