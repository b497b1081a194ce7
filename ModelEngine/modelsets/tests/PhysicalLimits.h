// The limits no patient's computed values leave, whatever an outside road
// gives within the bounds: every live value finite, and the vital values
// inside their physical span. The sweeps of the client-write ranges check a
// patient against them at every tick.
#pragma once

#include "DataIdentifier.h"
#include "RealPatient.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>

namespace real_patient {

struct PhysicalLimit {
    const char* alias;
    float low, high;
};

// Heart rate in beats/min, the arterial pressures and the central venous
// pressure in mmHg, the cardiac output in ml/s, the saturation in percent,
// the end-tidal CO2 in mmHg, the blood temperature in degrees C and the
// haemoglobin in g/dl.
inline constexpr PhysicalLimit kPhysicalLimits[] = {
    {"HR", 0.0f, 350.0f},   {"SBP", -30.0f, 600.0f}, {"DBP", -30.0f, 400.0f},
    {"CO", 0.0f, 1000.0f},  {"SAO2", 0.0f, 100.0f},  {"ETCO2", 0.0f, 200.0f},
    {"CVP", -50.0f, 300.0f}, {"TB", 15.0f, 46.0f},   {"HGB", 0.0f, 30.0f},
};
inline constexpr size_t kPhysicalLimitCount = std::size(kPhysicalLimits);

inline std::string aliasOfIndex(int index)
{
    char alias[VESO_VARIABLE_NAME_SIZE] = {};
    int length = sizeof(alias) - 1;
    com_zir::model::meVariableIndexToAlias(index, alias, &length);
    return alias;
}

// The live indices of the limits' values on a patient of this type; false
// when the type lacks one.
inline bool physicalLimitIndices(VESOPatientType type, int (&indices)[kPhysicalLimitCount])
{
    for (size_t l = 0; l < kPhysicalLimitCount; l++) {
        const _VESOVariableBasicUnit_t* unit =
            com_zir::model::getMEVariableBasicUnitByAlias(type, kPhysicalLimits[l].alias);
        if (unit == nullptr || unit->index <= 0)
            return false;
        indices[l] = unit->index;
    }
    return true;
}

// What is wrong with the patient after this tick, or "".
inline std::string outsideThePhysicalLimits(patient* p, const int (&indices)[kPhysicalLimitCount], int tick)
{
    std::ostringstream bad;
    if (int i = firstNotFinite(p)) {
        bad << aliasOfIndex(i) << " is " << p->live.value[i] << " at tick " << tick;
        return bad.str();
    }
    for (size_t l = 0; l < kPhysicalLimitCount; l++) {
        const float v = p->live.value[indices[l]];
        if (v < kPhysicalLimits[l].low || v > kPhysicalLimits[l].high) {
            bad << kPhysicalLimits[l].alias << " is " << v << " at tick " << tick;
            return bad.str();
        }
    }
    return "";
}

// Ticks the patient for the given ticks, write(tick) before each one (false
// ends the run: the write was refused) and each(tick) after it, checking the
// limits before the first tick and after every one; what went wrong first,
// or "".
inline std::string runInsideThePhysicalLimits(patient* p, int ticks, const std::function<bool(int)>& write,
                                              const std::function<void(int)>& each = nullptr)
{
    if (p == nullptr)
        return "no patient";
    int indices[kPhysicalLimitCount];
    if (!physicalLimitIndices(p->type, indices))
        return "a limit's variable is missing";
    if (std::string wrong = outsideThePhysicalLimits(p, indices, 0); !wrong.empty())
        return "before the first tick " + wrong;
    for (int tick = 1; tick <= ticks; tick++) {
        if (!write(tick))
            return "the write was refused";
        p->engine->tick();
        if (std::string wrong = outsideThePhysicalLimits(p, indices, tick); !wrong.empty())
            return wrong;
        if (each)
            each(tick);
    }
    return "";
}

} // namespace real_patient
