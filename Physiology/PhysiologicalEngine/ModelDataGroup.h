// The registry of one kind of variables of one model (its inputs, outputs,
// states or parameters). Each model derives a group class per kind and
// declares its variables as members, which register themselves on
// construction; the group only points at them and never owns them. Lookups
// go by id through a map ordered by strcmp; saving, loading and tracing walk
// the registration order, which is the order the model declares.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstring>
#include <iosfwd>
#include <map>
#include <vector>

namespace com_zir {
namespace model {

class ModelData;

class ModelDataGroup {
public:
    struct StrCompare {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };

    ModelDataGroup();
    virtual ~ModelDataGroup();

    ModelDataGroup(const ModelDataGroup&) = delete;
    ModelDataGroup& operator=(const ModelDataGroup&) = delete;

    // A second item with an id already present stays out of the group.
    void registerData(ModelData* item);

    ModelData* find(const char* id);
    const ModelData* find(const char* id) const;

    // Appends every item to out in ascending id order.
    void getModelData(std::vector<ModelData*>& out) const;

    void clear();

    // Every value becomes a JSON string of 17 significant digits under the
    // item's id; version is the model's format version, unused here.
    void serializeJSON(boost::property_tree::ptree& json) const;
    bool unserializeJSON(const boost::property_tree::ptree& json, unsigned int version);

    // Column names and values of the model trace file.
    void traceIds(std::ofstream& os) const;
    void traceValues(std::ofstream& os) const;

private:
    std::map<const char*, ModelData*, StrCompare> mMap;
    std::vector<ModelData*> mOrder;
};

} // namespace model
} // namespace com_zir
