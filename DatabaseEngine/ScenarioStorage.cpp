// Reading a scenario's patient and schema name, and writing patient data and
// simulation snapshots. Every call is one statement with bound values on its
// own session, an update in a transaction of its own. An update that
// reaches no row is a failure: the caller's data would otherwise be lost
// while it is told it was stored.
#include "PatientStorage.h"

#include "CSLog.h"
#include "DatabaseInternal.h"

#include <soci/soci.h>

namespace com_zir {
namespace psql {

namespace {

// Runs one update of model_data by id after the INFO record info and the
// id, in a transaction of its own: a call that fails, also one given up
// while the server is stopped, commits nothing, even when the server later
// runs the update it had received. False with an ERROR naming what when no
// row has the id.
bool updateModelData(const char* info, const char* sql, const char* what, unsigned int id,
                     const std::string& text)
{
    return runDatabaseCall(std::string("storing ") + what + " " + std::to_string(id), [&](soci::session& session) {
        VESO_LOG(INFO) << info << id;
        int32_t key = (int32_t)id;
        soci::transaction transaction(session);
        soci::statement st = (session.prepare << sql, soci::use(text), soci::use(key));
        st.execute(true);
        if (st.get_affected_rows() == 0) {
            VESO_LOG(ERROR) << "Could not find " << what << ": " << id;
            return false;
        }
        transaction.commit();
        return true;
    });
}

} // namespace

bool getSchemaName(std::string& schemaName, int sceId)
{
    return runDatabaseCall("reading the schema name of SCE " + std::to_string(sceId), [&](soci::session& sql) {
        std::string name;
        soci::indicator ind = soci::i_null;
        sql << "select schema_mode from sce where id=:sceId", soci::into(name, ind), soci::use(sceId);
        if (!sql.got_data() || ind != soci::i_ok)
            return false;
        schemaName = name;
        return true;
    });
}

bool loadPatientProfile(unsigned int sceId, veso_patient* patient, pdparameters*, varray*)
{
    if (patient == nullptr) {
        VESO_WARN_INVALID();
        return false;
    }
    return runDatabaseCall("reading SCE " + std::to_string(sceId), [&](soci::session& sql) {
        VESO_LOG(INFO) << "Reading SCE id: " << sceId;
        std::string name, schema, modelData;
        soci::indicator nameInd = soci::i_null, dataInd = soci::i_null;
        int32_t id = (int32_t)sceId;
        sql << "select patient_name, schema_mode, model_data from sce where id = :id",
            soci::into(name, nameInd), soci::into(schema), soci::into(modelData, dataInd), soci::use(id);
        if (!sql.got_data() || nameInd != soci::i_ok) {
            VESO_LOG(ERROR) << "Could not find SCE: " << sceId;
            return false;
        }
        copyNameCut(patient->name, sizeof(patient->name), name, "Patient name");
        if (dataInd == soci::i_ok)
            readModelData(modelData, patient);
        return true;
    });
}

bool saveSimulationPatient(unsigned int sceId, const std::string& text)
{
    return updateModelData("Storing SCE patient data: ", "update sce set model_data=:modelData where id = :id",
                           "SCE", sceId, text);
}

bool saveSimulationSnapshot(unsigned int snapshotId, const std::string& text)
{
    return updateModelData("Storing simulation snapshot: ",
                           "update simulation_snapshot set model_data=:modelData where id = :id",
                           "simulation snapshot", snapshotId, text);
}

bool readSimulationSnapshot(unsigned int snapshotId, std::string& text)
{
    return runDatabaseCall("loading simulation snapshot " + std::to_string(snapshotId), [&](soci::session& sql) {
        VESO_LOG(INFO) << "Loading simulation snapshot: " << snapshotId;
        std::string document;
        int32_t id = (int32_t)snapshotId;
        sql << "select model_data from simulation_snapshot where id = :id", soci::into(document),
            soci::use(id);
        if (!sql.got_data()) {
            VESO_LOG(ERROR) << "Could not find simulation snapshot: " << snapshotId;
            return false;
        }
        text = document;
        return true;
    });
}

} // namespace psql
} // namespace com_zir
