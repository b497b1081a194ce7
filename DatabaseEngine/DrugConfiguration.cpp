// Reading and checking the system drug configuration document. Every drug
// object needs all its members; a name must fit the records' name arrays
// and "alpha" must hold exactly the eight effect-channel weights.
#include "DrugConfiguration.h"

#include "CSLog.h"
#include "DatabaseInternal.h"
#include "VESODocumentLimits.h"
#include "drug.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <soci/soci.h>

#include <cstring>
#include <sstream>

namespace com_zir {
namespace psql {

namespace {

// Keeps an absent row apart from a failed read: loadDrugParameters accepts the first as an empty
// set and refuses the second.
enum class ConfigRead { Found, Missing, Failed };

ConfigRead fetchSystemDrugConfig(std::string& config, const std::string& schemaName)
{
    // Set from inside the lambda, because the call's own result only tells whether the database
    // worked; with no row the body still returns true, which gives Missing.
    bool found = false;
    bool ok = runDatabaseCall("loading the system drug configuration for " + schemaName, [&](soci::session& sql) {
        VESO_LOG(INFO) << "Loading system drug configuration for: " << schemaName;
        // Fetched into a local so that config changes only once a row has arrived. A NULL
        // drug_config makes SOCI throw, as no indicator is bound, and so ends as Failed.
        std::string document;
        sql << "SELECT drug_config FROM system_drug_config WHERE schema_mode = :schemaName",
            soci::into(document), soci::use(schemaName);
        found = sql.got_data();
        if (found)
            config = document;
        return true;
    });
    if (!ok)
        return ConfigRead::Failed;
    return found ? ConfigRead::Found : ConfigRead::Missing;
}

// One drug object into rec; false after the ERROR for a refused drug.
// Property-tree errors pass to the caller.
bool readDrug(const boost::property_tree::ptree& d, drugparameters& rec)
{
    // The record is later copied whole, so members not read here and the bytes after each name
    // must be zero.
    std::memset(&rec, 0, sizeof(rec));
    std::string name = d.get<std::string>("name");
    // Leaves room for the terminator, which the copies below include through size() + 1.
    if (name.size() > VESO_DRUG_NAME_SIZE - 1) {
        VESO_LOG(ERROR) << "Drug name too long: " << name << ". Max " << VESO_DRUG_NAME_SIZE;
        return false;
    }
    std::memcpy(rec.name, name.c_str(), name.size() + 1);
    std::memcpy(rec.pk.name, name.c_str(), name.size() + 1);
    std::memcpy(rec.pd.name, name.c_str(), name.size() + 1);

    // Only 1 is kept; every other number, such as 0 or 10, becomes 1000.
    rec.pk.unitfactor = d.get<unsigned>("unitfactor") == 1 ? 1 : 1000;
    rec.pk.lambda1 = d.get<float>("lambda1");
    rec.pk.lambda2 = d.get<float>("lambda2");
    rec.pk.lambda3 = d.get<float>("lambda3");
    rec.pk.a1 = d.get<float>("a1");
    rec.pk.a2 = d.get<float>("a2");
    rec.pk.v1 = d.get<float>("v1");
    rec.pk.keo = d.get<float>("keo");
    rec.pk.kn = d.get<float>("kn");

    const boost::property_tree::ptree& alpha = d.get_child("alpha");
    // Must come before the loop, which writes one element per child and has no bound of its own.
    if (alpha.size() != 8) {
        VESO_LOG(ERROR) << "Incorrect Drug 'alpha' in JSON.";
        return false;
    }
    int i = 0;
    for (const auto& a : alpha)
        rec.pd.alpha[i++] = a.second.get_value<float>();

    rec.pd.betacardiac = d.get<float>("betacardiac");
    rec.pd.betarespiratory = d.get<float>("betarespiratory");
    rec.pd.edmin = d.get<float>("edmin");
    rec.pd.edmax = d.get<float>("edmax");
    return true;
}

// The records are copied in whole: an array of another element size would
// be written past or left half filled. False after the warning.
bool takesDrugRecords(varray* drugs)
{
    if (drugs != nullptr && drugs->getElementSize(drugs) == (int)sizeof(drugparameters))
        return true;
    VESO_WARN_INVALID();
    return false;
}

} // namespace

bool readSystemDrugConfig(std::string& config, const std::string& schemaName)
{
    // Missing and Failed both become false here; a caller that must tell them apart needs
    // loadDrugParameters.
    return fetchSystemDrugConfig(config, schemaName) == ConfigRead::Found;
}

bool readDrugParameters(const std::string& text, varray* drugs)
{
    if (!takesDrugRecords(drugs))
        return false;
    namespace pt = boost::property_tree;
    std::string reason;
    // Runs before read_json, so a document over the limits never reaches the parser.
    if (checkVESOJSONLimits(text, VESO_DOCUMENT_MAX_BYTES, reason) != 0) {
        VESO_LOG(ERROR) << "Error reading drug parameters: " << reason;
        return false;
    }
    try {
        pt::ptree doc;
        std::istringstream in(text);
        pt::read_json(in, doc);
        // A missing "drugs" throws and is refused below, while an empty list appends nothing and
        // succeeds.
        for (const auto& d : doc.get_child("drugs")) {
            drugparameters rec;
            // readDrug has already logged its reason when it returns false; a missing or
            // non-numeric member throws to the handler below instead.
            if (!readDrug(d.second, rec))
                return false;
            if (drugs->add(drugs, -1, &rec) != 0) {
                VESO_LOG(ERROR) << "Error reading drug parameters: cannot store drug " << rec.name;
                return false;
            }
        }
    } catch (const pt::ptree_error& e) {
        VESO_LOG(ERROR) << "Error reading drug parameters: " << e.what();
        return false;
    }
    // Counts the whole array, including records it held before this call.
    VESO_LOG(INFO) << "  Read " << drugs->getSize(drugs) << " parameters.";
    return true;
}

bool loadDrugParameters(varray* drugs, const std::string& schemaName)
{
    // Checked before the query, so an unusable array opens no session; readDrugParameters checks
    // again because it can be called directly.
    if (!takesDrugRecords(drugs))
        return false;
    std::string text;
    switch (fetchSystemDrugConfig(text, schemaName)) {
    case ConfigRead::Missing: return true;
    case ConfigRead::Failed: return false;
    case ConfigRead::Found: break;
    }
    return readDrugParameters(text, drugs);
}

} // namespace psql
} // namespace com_zir
