// The engine's JSON snapshot: a versioned envelope naming the patient kind,
// with one object per model (its uid and the model's own JSON form) in run
// order. The pharmacokinetic and cardiotocograph models are left out of it.
// Nothing reads the document back: unserializeJSON refuses every tree.
// The models are read as they are; a caller that needs a consistent
// picture holds the patient's mutex around the call.
#include "ModelEngine.h"

#include <boost/property_tree/ptree.hpp>

namespace com_zir {
namespace model {

namespace {

using boost::property_tree::ptree;

constexpr unsigned int PK_MODEL_UID = 5;
constexpr unsigned int CTG_MODEL_UID = 21;

// An array of one element.
ptree arrayOf(const ptree& element)
{
    ptree array;
    array.push_back(ptree::value_type("", element));
    return array;
}

} // namespace

void ModelEngine::serializeJSON(ptree& json)
{
    json.put("serialization_version", "1");
    json.put("sdk_version", "1.0.0");

    ptree groups;
    groups.put("input", "");
    groups.put("output", "");

    ptree models;
    for (const BaseModel* m : mModels) {
        if (m == nullptr || m->getUid() == PK_MODEL_UID || m->getUid() == CTG_MODEL_UID)
            continue;
        ptree element;
        element.put("uid", m->getUid());
        ptree body;
        m->serializeJSON(body);
        element.add_child("model", body);
        models.push_back(ptree::value_type("", element));
    }

    ptree engine;
    engine.put("version", "1");
    engine.add_child("groups", arrayOf(groups));
    engine.put("onsets", "");
    engine.add_child("models", models);

    ptree patientObject;
    patientObject.put("type",
                      mPatient != nullptr && mPatient->type == VESO_PATIENT_CHILDBIRTH ? "Gravid" : "Adult");
    patientObject.add_child("engine", arrayOf(engine));

    json.add_child("patient", arrayOf(patientObject));
}

bool ModelEngine::unserializeJSON(const ptree&)
{
    return false;
}

} // namespace model
} // namespace com_zir
