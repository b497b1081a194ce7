// The neck traction component ("Neck Traction"): the force the trainee
// pulls on the baby's neck, sampled once per tenth of a second of patient
// time, becomes a force, a clock and a 5-sample average. A force held
// unchanged for 600 ticks is taken as a stuck sensor: the engine's reading
// is zeroed and the no-reading value 255 is shown. One tick of that rule is
// stepYKDNeckTraction, a plain function of the thread's state and inputs.
#pragma once

#include <cstdint>

#define VESO_NECKT_NO_READING 255.0f
#define VESO_NECKT_MAX_FORCE 254
#define VESO_NECKT_HOLD_TICKS 600 // 60 s of patient time
#define VESO_NECKT_AVERAGE_SAMPLES 5
#define VESO_NECKT_IDLE_POLL_US 1000000
#define VESO_NECKT_ACTIVE_POLL_US 50000

// Positions of the plugin's inputs and outputs.
enum { NECKT_IN_PATIENT_TIME = 0, NECKT_IN_HW_NECK_TRACTION = 1 };
enum { NECKT_OUT_FORCE = 0, NECKT_OUT_CLOCK = 1, NECKT_OUT_AVERAGE = 2, VESO_NECKT_OUTPUTS = 3 };

// What the thread keeps between ticks; initYKDNeckTractionState gives the
// starting values.
struct ykd_necktraction_state {
    int32_t lastTick;  // -1 before the first tick
    int32_t lastForce; // N
    uint8_t idle;
    int32_t unchangedTicks;
    int32_t samples;
    int32_t sum;
    float highest; // the highest NECKT_FORCE written so far
};

// What one step asks the thread to do besides storing the outputs.
struct ykd_necktraction_step {
    uint8_t newTick;       // 0: same tick, nothing else happened
    uint8_t write;         // write the three outputs
    uint8_t zeroEngine;    // set the engine's HW_NECK_TRACTION to 0
    uint8_t offerMaximum;  // offer `highest` to the usage maximum
};

void initYKDNeckTractionState(ykd_necktraction_state* s);

// One look at the inputs (patient time in ms, force in N): updates the
// state and the three output values and says what to write. Logs the
// prolonged-force warning itself.
ykd_necktraction_step stepYKDNeckTraction(ykd_necktraction_state* s, float patientTime, float force,
                                          float outputs[VESO_NECKT_OUTPUTS]);

// The thread's sleep before its next look.
inline uint32_t ykdNeckTractionPollMicros(const ykd_necktraction_state* s)
{
    return s->idle ? VESO_NECKT_IDLE_POLL_US : VESO_NECKT_ACTIVE_POLL_US;
}

struct se_ctrl_component;
struct veso_simulation_engine;

se_ctrl_component* createYKDNeckTractionControlComponent();
int initYKDNeckTractionControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroyYKDNeckTractionControlComponent(se_ctrl_component* c);
// The component's thread body (argument: the component); returns when the
// running flag drops, within one poll.
void* runYKDNeckTractionControlComponent(void* component);
