// The one way into the models from a thread other than the patient's model
// thread: a pacing pulse that the simulator's hardware reports, delivered on
// the simulation engine's thread at any time, also while no patient runs.
// The pulse goes unchanged to the beat scheduler's static pacing operation,
// which serialises it against the model thread with its own static mutex;
// this entry takes no lock. The beat scheduler installs that operation here
// once, so that the framework does not depend on a model class.
#pragma once

namespace com_zir {
namespace model {

class ModelExternalApi {
public:
    typedef void (*PaceReceiver)(float current);

    static void pace(float current);

    // Installed by the beat scheduler; null (nothing receives pulses) until then.
    static void setPaceReceiver(PaceReceiver receiver);
};

} // namespace model
} // namespace com_zir
