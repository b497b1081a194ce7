// The application client's modes, which the application protocol sends
// and keeps in its active-scenario record.
#pragma once

#include "CSClient.h"

namespace com_zir {

class AppClient : public CSClient {
public:
    enum SimulationMode : uint32_t {
        MODE_STOPPED = 0,
        MODE_LOADED = 1,
        MODE_PAUSED = 2,
        MODE_PLAYING = 3,
        MODE_PLAYING_4X = 4,
        MODE_PLAYING_8X = 5,
    };

    // Sent unchanged with the drug command.
    typedef uint32_t DrugAdministrationMode;
};

} // namespace com_zir
