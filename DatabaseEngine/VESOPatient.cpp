// The database patient record: its arrays and the reading of a stored
// model-data document into its variables. Names that do not fit their fixed
// arrays are cut and reported, never written past the array.
#include "PatientStorage.h"

#include "CSLog.h"
#include "DatabaseInternal.h"
#include "VESODocumentLimits.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace com_zir {
namespace psql {

int initVESOPatient(veso_patient* patient)
{
    if (patient == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return initVESOArray(&patient->variables, 1024, 512, sizeof(veso_patient_variable));
}

int initVESOPatientActiveDrugs(varray* activeDrugs)
{
    if (activeDrugs == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return initVESOArray(activeDrugs, 8, 4, 240);
}

namespace {

// A stored value is a decimal number. strtod also reads hexadecimal, so a
// "0x" form is cut to its leading "0". The spellings of NaN and infinity
// pass (a saved patient may hold them); the patient decides what to keep.
// A double beyond float's range narrows to infinity: a plain cast of it
// would be undefined.
float storedNumber(const char* text)
{
    const char* p = text;
    while (std::isspace((unsigned char)*p))
        p++;
    if (*p == '+' || *p == '-')
        p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return 0.0f;
    double d = std::strtod(text, nullptr);
    if (d > FLT_MAX)
        return INFINITY;
    if (d < -FLT_MAX)
        return -INFINITY;
    return (float)d;
}

} // namespace

void parseModelJSONData(const boost::property_tree::ptree& node, veso_patient* patient)
{
    if (patient == nullptr) {
        VESO_WARN_INVALID();
        return;
    }
    for (const auto& child : node) {
        veso_patient_variable v;
        std::memset(&v, 0, sizeof(v));
        copyNameCut(v.name, sizeof(v.name), child.first, "Variable name");
        const std::string& text = child.second.data();
        const char* number = text.c_str();
        if (!text.empty() && text[0] == '#') {
            number++;
            v.flags = 2;
        }
        v.value = storedNumber(number);
        patient->variables.add(&patient->variables, -1, &v);
        VESO_TRACE(TRACE_MODEL_DATA_LOAD) << "Loaded: " << v.name << " Value: " << (double)v.value
                                          << " (Flags: " << v.flags << ")";
    }
}

bool readModelData(const std::string& text, veso_patient* patient)
{
    if (patient == nullptr) {
        VESO_WARN_INVALID();
        return false;
    }
    namespace pt = boost::property_tree;
    std::string reason;
    if (checkVESOJSONLimits(text, VESO_DOCUMENT_MAX_BYTES, reason) != 0) {
        VESO_LOG(ERROR) << "Could not parse model data: " << reason;
        return false;
    }
    pt::ptree doc;
    try {
        std::istringstream in(text);
        pt::read_json(in, doc);
    } catch (const pt::json_parser_error& e) {
        VESO_LOG(ERROR) << "Could not parse model data: " << e.what();
        return false;
    }
    std::string version = doc.get<std::string>("serialization_version", "1");
    std::string type = doc.get<std::string>("type", "adult");
    if (type != "adult") {
        VESO_LOG(ERROR) << "Unknown SCE schema type: " << type;
        return false;
    }
    try {
        patient->schemaType = 0;
        VESO_LOG(INFO) << "Read Model data for '" << patient->name << "' for schema type: " << type
                       << " serialization_version: " << version;
        parseModelJSONData(doc.get_child("model"), patient);
        parseModelJSONData(doc.get_child("patient"), patient);
        VESO_LOG(INFO) << "Read " << patient->variables.getSize(&patient->variables) << " variables";
    } catch (const std::exception& e) {
        VESO_LOG(ERROR) << "Error loading model data: " << e.what();
        return false;
    }
    return true;
}

} // namespace psql

namespace databaseengine {

int db_initVESOPatient(veso_patient* patient)
{
    return psql::initVESOPatient(patient);
}

int db_initVESOPatientActiveDrugs(varray* activeDrugs)
{
    return psql::initVESOPatientActiveDrugs(activeDrugs);
}

int db_deleteVESOPatient(veso_patient* patient)
{
    if (patient == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return deleteVESOArray(&patient->variables);
}

int db_deleteVESOPatientActiveDrugs(varray* activeDrugs)
{
    if (activeDrugs == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return deleteVESOArray(activeDrugs);
}

} // namespace databaseengine
} // namespace com_zir
