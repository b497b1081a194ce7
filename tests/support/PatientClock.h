// What a client's stream of patient values shows of the patient's own
// clock, whatever the load of the machine: the patient time (PATIENT_TIME,
// ms) that came with each batch, in the order the batches came, never goes
// back, and a stall shows as a leap between two batches.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// "" when the times never go back and no two that follow each other lie
// more than maxGapMs apart; else where they first do.
inline std::string patientClockFaults(const std::vector<float>& times, float maxGapMs = 1000.0f)
{
    for (size_t i = 1; i < times.size(); i++) {
        const float step = times[i] - times[i - 1];
        if (step < 0.0f || step > maxGapMs)
            return "patient time " + std::to_string(times[i - 1]) + " ms then " + std::to_string(times[i]) +
                   " ms, batch " + std::to_string(i) + " of " + std::to_string(times.size());
    }
    return "";
}
