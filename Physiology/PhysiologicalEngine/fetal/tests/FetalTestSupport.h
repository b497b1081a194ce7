// Helpers of the childbirth model tests: one engine tick of a model, and a
// group's variable names and values in registration order.
#pragma once

#include "BaseModel.h"
#include "ModelDataGroup.h"

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

namespace fetal_test {

// One 12 ms tick the way the engine runs a model: each repetition is the
// output step then the state step.
inline void tick(com_zir::model::BaseModel& model)
{
    do {
        model.runModelOutput();
        model.runModelState();
    } while (model.getRepetitionIndex() != 0);
}

inline std::vector<std::string> registeredNames(com_zir::model::ModelDataGroup& group)
{
    boost::property_tree::ptree json;
    group.serializeJSON(json);
    std::vector<std::string> names;
    for (const auto& item : json)
        names.push_back(item.first);
    return names;
}

// A group's values in registration order, as floats.
inline std::vector<float> registeredValues(com_zir::model::ModelDataGroup& group)
{
    std::vector<float> values;
    for (const std::string& name : registeredNames(group))
        values.push_back(group.find(name.c_str())->getAsFloat());
    return values;
}

} // namespace fetal_test
