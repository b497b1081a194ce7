// The engine's data block and its links to the core service: subscribing
// and publishing engine variables at the core service's gateway for engine
// 0x10, and the change callback through which the gateway's patient-data
// thread writes delivered values into the engine patient's store. Values
// from the core service are written as writer 0x7FFFFFFF, so the engine's
// publication thread never sends them back.
#include "VESOSimulationEngine.h"

#include "CSLog.h"
#include "VESOCoreServiceEngineEntries.h"
#include "VESOSimulationEngineDataIdentifier.h"
#include "VESOThread.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

std::atomic_ref<varray*> valuesOf(se_patdatablock* block) { return std::atomic_ref<varray*>(block->values); }

std::atomic_ref<int32_t> sepidOf(se_patdatablock* block, int subscription)
{
    return std::atomic_ref<int32_t>(block->sepids[subscription]);
}

// The gateway entry whose value array the block holds.
gateway_patdata* entryOf(varray* values)
{
    return (gateway_patdata*)((char*)values - offsetof(gateway_patdata, values));
}

int writeFromCoreService(veso_simulation_engine* engine, int sepid, float value, bool override)
{
    const int32_t sepids[1] = {sepid};
    const float values[1] = {value};
    if (override)
        return overrideSimulationEnginePatientDataBySEPIDs(&engine->patient, 1, sepids, values,
                                                           VESO_SEWRITER_CORESERVICE);
    return setSimulationEnginePatientDataBySEPIDs(&engine->patient, 1, sepids, values, VESO_SEWRITER_CORESERVICE);
}

// The engine variable behind a name, or -1 with the warning.
int sepidOfName(veso_simulation_engine* engine, const char* name)
{
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(&engine->patient, name);
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return info->sepid;
}

typedef int (*sim_request_fn)(veso_core_service*, int, cs_action_src_attr*, int, varray*, varray*);

// Sends one request row and copies out the first reply row; -1 when the
// call fails or grants nothing.
template <typename Request, typename Reply>
int requestOne(veso_simulation_engine* engine, sim_request_fn call, const Request& row, Reply* reply)
{
    // Not connected: the core service has no patient to ask.
    if (getSEPatientCoreServiceHandle(&engine->patient) == -1)
        return -1;
    varray requests, replies;
    if (initVESOArray(&requests, 16, 0, sizeof(Request)) != 0)
        return -1;
    if (initVESOArray(&replies, 16, 0, sizeof(Reply)) != 0) {
        deleteVESOArray(&requests);
        return -1;
    }
    int result = requests.add(&requests, -1, &row);
    if (result != -1)
        result = call(engine->core, getSEPatientCoreServiceHandle(&engine->patient), nullptr,
                      getSEPatientCoreServicePatient(&engine->patient), &requests, &replies);
    if (result != -1 && replies.getSize(&replies) > 0)
        std::memcpy(reply, replies.get(&replies, 0), sizeof(Reply));
    else
        result = -1;
    deleteVESOArray(&requests);
    deleteVESOArray(&replies);
    return result;
}

void copyName(char (&to)[32], const char* name)
{
    std::strncpy(to, name, sizeof to - 1);
    to[sizeof to - 1] = '\0';
}

} // namespace

int initSEnginePatientDataBlock(se_patdatablock* block)
{
    VESO_REQUIRE(block != nullptr);
    valuesOf(block).store(nullptr, std::memory_order_relaxed);
    for (int i = 0; i < CS_GATEWAY_VALUE_INDICES; i++)
        sepidOf(block, i).store(-1, std::memory_order_relaxed);
    return 0;
}

int destroySEnginePatientDataBlock(se_patdatablock* block) { return resetSEnginePatientDataBlock(block); }

int resetSEnginePatientDataBlock(se_patdatablock* block) { return initSEnginePatientDataBlock(block); }

int setSEnginePatientDataBlockHost(se_patdatablock* block, void* host)
{
    VESO_REQUIRE(block != nullptr);
    varray* values = valuesOf(block).load(std::memory_order_relaxed);
    VESO_REQUIRE(values != nullptr);
    gateway_patdata* entry = entryOf(values);
    lockForWrite(&entry->lock);
    entry->owner = host;
    unlockFromWrite(&entry->lock);
    return 0;
}

int addtoSEnginePatientDataBlock(se_patdatablock* block, int subscription, int sepid)
{
    VESO_REQUIRE(block != nullptr);
    varray* values = valuesOf(block).load(std::memory_order_relaxed);
    VESO_REQUIRE(values != nullptr && subscription >= 0 && sepid >= 0);
    // The gateway holds one value per id it granted; the array has room
    // for every id, so only the gateway's count bounds the id.
    if (subscription >= values->getSize(values) || subscription >= CS_GATEWAY_VALUE_INDICES)
        return -1;
    sepidOf(block, subscription).store(sepid, std::memory_order_relaxed);
    return 0;
}

int addSimulationEngineCoreServiceSubscription(veso_simulation_engine* engine, const char* name, int* period)
{
    VESO_REQUIRE(engine != nullptr && name != nullptr && period != nullptr && engine->core != nullptr);
    const int sepid = sepidOfName(engine, name);
    if (sepid == -1)
        return -1;
    patsub_request_row row{*period, 0, ""};
    copyName(row.name, name);
    patsub_reply_row reply{};
    if (requestOne(engine, simSubscribePatient, row, &reply) == -1) {
        if (getSEPatientCoreServiceHandle(&engine->patient) != -1)
            VESO_LOG(ERROR) << "Subscription Failed: " << name << ": SEPatient SEPID = " << sepid;
        return -1;
    }
    *period = reply.period;
    if (writeFromCoreService(engine, sepid, reply.value, false) == -1)
        return -1;
    if (addtoSEnginePatientDataBlock(&engine->dataBlock, reply.id, sepid) == -1)
        return -1;
    return reply.id;
}

int addSimulationEngineCoreServicePublication(veso_simulation_engine* engine, const char* name, int* period)
{
    VESO_REQUIRE(engine != nullptr && name != nullptr && period != nullptr && engine->core != nullptr);
    const int sepid = sepidOfName(engine, name);
    if (sepid == -1)
        return -1;
    patpub_request_row row{*period, ""};
    copyName(row.name, name);
    patpub_reply_row reply{};
    if (requestOne(engine, simPublishPatient, row, &reply) == -1) {
        VESO_LOG(ERROR) << "Publication Failed: " << name << ": SEPatient value SEPID = " << sepid << " Failed";
        return -1;
    }
    *period = reply.period;
    if (writeFromCoreService(engine, sepid, reply.value, false) == -1)
        return -1;
    return reply.id;
}

int notifyVESOSimulationEngine(void* owner, int, int subscription, float, float newValue)
{
    auto* engine = (veso_simulation_engine*)owner;
    varray* values = engine != nullptr ? valuesOf(&engine->dataBlock).load(std::memory_order_relaxed) : nullptr;
    if (subscription < 0 || values == nullptr) {
        VESO_WARN_INVALID();
        VESO_WARN_INVALID();
        return -1;
    }
    if (subscription >= CS_GATEWAY_VALUE_INDICES)
        return -1;
    const int sepid = sepidOf(&engine->dataBlock, subscription).load(std::memory_order_relaxed);
    if (sepid == -1)
        return -1; // delivered before its id was stored: the next change comes through
    gateway_patdata* entry = entryOf(values);
    int32_t state = 0;
    lockForRead(&entry->lock);
    if (auto* s = (int32_t*)entry->states.get(&entry->states, subscription))
        state = std::atomic_ref<int32_t>(*s).load(std::memory_order_relaxed);
    unlockFromRead(&entry->lock);
    return writeFromCoreService(engine, sepid, newValue, state == 2);
}

int setupSimulationEngineDataInfo(veso_simulation_engine* engine)
{
    VESO_REQUIRE(engine != nullptr);
    for (int i = 0; i < VESO_SEVARIABLE_UNITS; i++)
        if (veso_sevariable_basicunit[i].row != nullptr)
            addSimulationEnginePatientDataInfo(&engine->patient, &veso_sevariable_basicunit[i]);
    return 0;
}

const sepatient_corelinks seCoreServiceLinks = {addSimulationEngineCoreServiceSubscription,
                                                addSimulationEngineCoreServicePublication};
