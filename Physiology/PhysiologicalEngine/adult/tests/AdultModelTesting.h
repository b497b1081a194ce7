// Helpers shared by the adult model tests: one engine tick of a model
// (its repetitions of outputs then states, inputs as the test set them) and
// the ids of a group in registration order.
#pragma once

#include "BaseModel.h"
#include "ModelDataGroup.h"

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

namespace pelorin_test {

inline void runTick(com_zir::model::BaseModel& model)
{
    for (unsigned int r = 0; r < model.getRepetitionCount(); r++) {
        model.runModelOutput();
        model.runModelState();
    }
}

inline void runTicks(com_zir::model::BaseModel& model, int ticks)
{
    for (int i = 0; i < ticks; i++)
        runTick(model);
}

// The saved form walks the registration order.
inline std::vector<std::string> registeredIds(const com_zir::model::ModelDataGroup* group)
{
    boost::property_tree::ptree json;
    group->serializeJSON(json);
    std::vector<std::string> ids;
    for (const auto& entry : json)
        ids.push_back(entry.first);
    return ids;
}

} // namespace pelorin_test
