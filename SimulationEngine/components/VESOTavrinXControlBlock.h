// The Tavrin manikin's eye and sound driver is a separate process that
// shares one 76-byte POSIX shared-memory block with the server. This file
// owns that block: its layout, its creation (a stale object of the same name
// is removed first, the new one is mode 0660 exactly) and every access to it.
//
// The other process may read or write at any time, so the block is never
// copied as a record: each field is read or written on its own, at its
// fixed offset, as a relaxed atomic. Each field has one writer. The only
// field the server reads back is the driver's sound-ready float, and it is
// taken only when finite and within 0 to 1; anything else counts as 0.
#pragma once

#include "VESOIPC.h"

#include <cstdint>

#define VESO_TAVRIN_XCTRL_SHM_NAME "tavrinXControlSHM"
#define VESO_TAVRIN_XCTRL_INPUTS 15 // eye and active-sound values, offsets 0 to 59

// Byte offsets in the block, host byte order, IEEE 754 single floats.
enum : int32_t {
    VESO_TXC_EYELIDPOSL = 0,
    VESO_TXC_EYEHPOSL = 4,
    VESO_TXC_EYEVPOSL = 8,
    VESO_TXC_EYEWIDTHL = 12,
    VESO_TXC_EYEREDNESSL = 16,
    VESO_TXC_EYESBRIGHT = 20,
    VESO_TXC_EYELIDPOSR = 24,
    VESO_TXC_EYEHPOSR = 28,
    VESO_TXC_EYEVPOSR = 32,
    VESO_TXC_EYEWIDTHR = 36,
    VESO_TXC_EYEREDNESSR = 40,
    VESO_TXC_EYESBRIGHT_AGAIN = 44,
    VESO_TXC_SNDID_ACTIVE = 48, // 32-bit pattern, copied bit for bit
    VESO_TXC_SNDVOL_ACTIVE = 52,
    VESO_TXC_SNDEN_ACTIVE = 56,
    VESO_TXC_HEARTBEAT_SEC = 60,  // int32, seconds since the epoch
    VESO_TXC_HEARTBEAT_USEC = 64, // int32, microseconds
    VESO_TXC_SNDREADY = 68,       // float, written by the driver
    VESO_TXC_RUNNING = 72,        // uint8: 0 while the patient is paused
    VESO_TXC_SIZE = 76,           // three bytes of padding, 0 at creation
};

// Input position i of the data-exchange component lands at offset 4 * i.
static_assert(VESO_TXC_EYELIDPOSL == 4 * 0);
static_assert(VESO_TXC_EYEHPOSL == 4 * 1);
static_assert(VESO_TXC_EYEVPOSL == 4 * 2);
static_assert(VESO_TXC_EYEWIDTHL == 4 * 3);
static_assert(VESO_TXC_EYEREDNESSL == 4 * 4);
static_assert(VESO_TXC_EYESBRIGHT == 4 * 5);
static_assert(VESO_TXC_EYELIDPOSR == 4 * 6);
static_assert(VESO_TXC_EYEHPOSR == 4 * 7);
static_assert(VESO_TXC_EYEVPOSR == 4 * 8);
static_assert(VESO_TXC_EYEWIDTHR == 4 * 9);
static_assert(VESO_TXC_EYEREDNESSR == 4 * 10);
static_assert(VESO_TXC_EYESBRIGHT_AGAIN == 4 * 11);
static_assert(VESO_TXC_SNDID_ACTIVE == 4 * 12);
static_assert(VESO_TXC_SNDVOL_ACTIVE == 4 * 13);
static_assert(VESO_TXC_SNDEN_ACTIVE == 4 * 14);
static_assert(VESO_TXC_HEARTBEAT_SEC == 4 * VESO_TAVRIN_XCTRL_INPUTS);
static_assert(VESO_TXC_HEARTBEAT_USEC == VESO_TXC_HEARTBEAT_SEC + 4);
static_assert(VESO_TXC_SNDREADY == VESO_TXC_HEARTBEAT_USEC + 4);
static_assert(VESO_TXC_RUNNING == VESO_TXC_SNDREADY + 4);
static_assert(VESO_TXC_SIZE == 76 && VESO_TXC_SIZE == VESO_TXC_RUNNING + 4);

struct tavrinxctrl_state {
    uint8_t* block; // the mapping, null until mapped
    veso_shm_info handle;
};

// Removes a stale object of the name, creates the block anew (zeroed, mode
// 0660), maps it, stamps the heartbeat and sets the running flag to 1.
// 0, or -1 with nothing left behind.
int createTavrinXControlBlock(tavrinxctrl_state* s);
// Unmaps and removes the block; on success clears the handle (descriptor
// -1) and the address. 0, or -1 leaving the handle as it was.
int destroyTavrinXControlBlock(tavrinxctrl_state* s);

// Writes the 15 input values to offsets 0 to 59, the sound id as its bit
// pattern. Does nothing without a block.
void copyTavrinXControlInputs(tavrinxctrl_state* s, const float* inputs);
void stampTavrinXControlHeartbeat(tavrinxctrl_state* s);
void setTavrinXControlRunning(tavrinxctrl_state* s, uint8_t running);
// The driver's sound-ready value: the float at offset 68 when it is finite
// and within 0 to 1, else 0 (not ready); 0 without a block.
float readTavrinXControlSoundReady(tavrinxctrl_state* s);
// One cycle of the exchange thread: stamps the heartbeat, sets the running
// flag (0 while the patient is paused) and returns the sound-ready value.
float cycleTavrinXControlBlock(tavrinxctrl_state* s, bool paused);
