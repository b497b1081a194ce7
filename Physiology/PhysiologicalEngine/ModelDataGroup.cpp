// Registration, lookup, JSON form and trace columns of a model data group.
// The JSON form holds every value as text, so floats are written with 17
// significant digits: enough for strtod to give back the same float.
#include "ModelDataGroup.h"

#include "CSLog.h"
#include "ModelData.h"

#include <boost/property_tree/ptree.hpp>

#include <fstream>
#include <iomanip>
#include <sstream>

namespace com_zir {
namespace model {

ModelDataGroup::ModelDataGroup() {}

ModelDataGroup::~ModelDataGroup() {}

void ModelDataGroup::registerData(ModelData* item)
{
    // The map compares ids with strcmp, so a null id must never become a key.
    if (item == nullptr || item->getId() == nullptr)
        return;
    // emplace keeps the first item under an id. Returning before the push_back keeps mMap and
    // mOrder holding the same items. The key is the item's own id pointer, so item and string must
    // outlive their entry.
    if (!mMap.emplace(item->getId(), item).second) {
        VESO_LOG(ERROR) << "Model Data ID already registered: " << item->getId();
        return;
    }
    mOrder.push_back(item);
}

ModelData* ModelDataGroup::find(const char* id)
{
    if (id == nullptr)
        return nullptr;
    auto it = mMap.find(id);
    return it == mMap.end() ? nullptr : it->second;
}

const ModelData* ModelDataGroup::find(const char* id) const
{
    return const_cast<ModelDataGroup*>(this)->find(id);
}

void ModelDataGroup::getModelData(std::vector<ModelData*>& out) const
{
    for (const auto& entry : mMap)
        out.push_back(entry.second);
}

// The items keep their ids, so ModelData::registerData would refuse them afterwards; only the
// group's own registerData can add them again.
void ModelDataGroup::clear()
{
    mMap.clear();
    mOrder.clear();
}

void ModelDataGroup::serializeJSON(boost::property_tree::ptree& json) const
{
    typedef boost::property_tree::ptree::path_type Path;
    for (const ModelData* item : mOrder) {
        std::ostringstream ss;
        ss.precision(17);
        item->serialize(ss);
        json.put(Path(item->getId(), '.'), ss.str());
    }
}

// Values are applied one by one, so those set before an empty key stay changed when false is
// returned. Unknown keys are skipped, and items the JSON doesn't mention keep their current value.
bool ModelDataGroup::unserializeJSON(const boost::property_tree::ptree& json, unsigned int version)
{
    (void)version;
    for (const auto& child : json) {
        const std::string& key = child.first;
        if (key.empty()) {
            VESO_LOG(ERROR) << "Missing parameter name";
            return false;
        }
        const std::string& text = child.second.data();
        ModelData* item = find(key.c_str());
        if (item == nullptr) {
            VESO_TRACE(0x80) << "Unable to find the parameter '" << key << "' in the model data group";
            continue;
        }
        item->set(text);
        VESO_TRACE(0x200) << " Loaded: " << key << " : " << text;
    }
    return true;
}

// Each column starts with its separator, so the caller can write a leading column first. Names and
// values match only while no item is registered or cleared between the two calls.
void ModelDataGroup::traceIds(std::ofstream& os) const
{
    for (const ModelData* item : mOrder)
        os << ";" << item->getId();
}

void ModelDataGroup::traceValues(std::ofstream& os) const
{
    for (const ModelData* item : mOrder) {
        float v;
        item->get(v);
        // Every type is traced as a float, a bool as 1 or 0. The precision stays set on the
        // caller's stream.
        os << ";" << std::setprecision(6) << v;
    }
}

} // namespace model
} // namespace com_zir
