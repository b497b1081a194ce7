// What the childbirth models share beyond the common model pattern: the
// three delivery inputs every one of them registers, the test that says
// whether the fetus is still there, the time step in seconds and the floor
// of the intervillous volume.
// Each model registers the delivery inputs at the place its own input list
// gives, by holding a DeliveryInputs member there: members register in
// declaration order.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

namespace com_zir {
namespace model {

// The least intervillous volume in ml, a tenth of its unstressed volume as
// the mother's own compartments are floored. A push over a failing maternal
// circulation reverses the space's inflow and would drain it below zero,
// where its gas balance divides by a volume that is not there; the
// hemodynamics hold it here, and the gas transport leaves its gas
// pressures as they were while it is here.
constexpr float INTERVILLOUS_FLOOR_ML = 15.0f;

struct DeliveryInputs {
    explicit DeliveryInputs(ModelDataGroup* group)
        : babyDelivered(group, "BABY_DELIVERED", false),
          postpartum(group, "PATIENT_IN_POSTPARTUM", false),
          deliveryType(group, "DELIVERY_TYPE", 0)
    {
    }

    // Delivery types 4 and above end the pregnancy as a delivered baby does.
    bool fetusPresent() const { return !babyDelivered.value && !postpartum.value && deliveryType.value <= 3; }

    ModelDataType<bool> babyDelivered;
    ModelDataType<bool> postpartum;
    ModelDataType<int> deliveryType;
};

// The model's step in seconds: its type's integration step shared out over
// its repetitions. A repetition count of 0 runs like 1 in the base model,
// and is taken so here too rather than dividing by zero.
inline float fetalTimeStep(const BaseModel& model)
{
    unsigned int repetitions = model.getRepetitionCount();
    if (repetitions == 0)
        repetitions = 1;
    return (float)model.getIntegrationStep() / ((float)repetitions * 1000.0f);
}

} // namespace model
} // namespace com_zir
