// The record's subscription bookkeeping, the subscription of the CTG and
// neck-traction streams, and its reads of the value store.
// The value arrays belong to the core service: their elements are 32-bit
// atomics in storage that never moves, and only their length grows, under
// the write lock, so a read holds the read lock and loads each element
// relaxed. The subscription map and the pair table are written only while
// the patient manager subscribes, before any reader looks at them.
#include "VESOLogEnginePatientData.h"

#include "CSLog.h"
#include "VESOCoreServiceGateway.h"
#include "VESOLogEngine.h"
#include "VESOPatientDataController.h"
#include "VESOThread.h"

#include <atomic>
#include <cstring>

namespace com_zir::logengine {

namespace {

constexpr int32_t NO_LEPID = -1;
constexpr int kClockPeriodUs = 120000;

bool isClock(const char* name)
{
    return std::strcmp(name, "PATIENT_TIME") == 0 || std::strcmp(name, "PATIENT_SYSTEMTIME") == 0;
}

bool valuesReset(gateway_patdata* values)
{
    return std::atomic_ref<int32_t>(values->reset).load(std::memory_order_relaxed) != 0;
}

int valueCount(gateway_patdata* values)
{
    lockForRead(&values->lock);
    const int n = getVArraySize(&values->values);
    unlockFromRead(&values->lock);
    return n;
}

// The map is indexed by subscription id; ids the log engine never got read
// as no LEPID.
int setMapEntry(varray* map, int subscriptionId, int32_t lepid)
{
    while (getVArraySize(map) < subscriptionId)
        if (addToVArray(map, -1, &NO_LEPID) != 0)
            return -1;
    if (getVArraySize(map) == subscriptionId)
        return addToVArray(map, -1, &lepid);
    return setToVArray(map, subscriptionId, &lepid);
}

// -1 when the value arrays cannot give the element.
int readValue(gateway_patdata* values, int subscriptionId, float* out)
{
    int result = -1;
    lockForRead(&values->lock);
    if (!valuesReset(values)) {
        auto* v = (float*)getFromVArray(&values->values, subscriptionId);
        if (v != nullptr) {
            *out = std::atomic_ref<float>(*v).load(std::memory_order_relaxed);
            result = 0;
        }
    }
    unlockFromRead(&values->lock);
    return result;
}

// The streamed variables in the order of their subscriptions, with the
// setter that takes a subscription's first value (none for the clocks,
// whose first value starts no record, and for the traction force).
struct ctg_stream {
    const char* name;
    void (*start)(veso_logengine_patient* rec, float value);
};
const ctg_stream kStreams[LEPATIENT_STREAMS] = {
    {"CTG_CLK", nullptr},
    {"CTG_FHR", setLEPatientCTGFHR},
    {"CTG_MHR", setLEPatientCTGMHR},
    {"CTG_UA", setLEPatientCTGUA},
    {"CTG_VSCLK", nullptr},
    {"CTG_VSSYS", setLEPatientCTGVSSYS},
    {"CTG_VSDIA", setLEPatientCTGVSDIA},
    {"CTG_VSMEAN", setLEPatientCTGVSMEAN},
    {"CTG_VSSPO2", setLEPatientCTGVSSPO2},
    {"CTG_VSPULSE", setLEPatientCTGVSPULSE},
    {"CTG_VSPROBE", setLEPatientCTGVSPROBE},
    {"NECKT_CLOCK", nullptr},
    {"NECKT_FORCE", nullptr},
};

// Takes the granted ids in reply order and the replied values as the
// records' starting values; false unless every stream was granted.
bool takeStreamReplies(veso_logengine_patient* rec, varray* replies)
{
    if (getVArraySize(replies) != LEPATIENT_STREAMS)
        return false;
    for (int i = 0; i < LEPATIENT_STREAMS; i++) {
        auto* reply = (const patsub_reply_row*)getFromVArray(replies, i);
        leStore(rec->streamSubID[i], reply->id);
        if (kStreams[i].start != nullptr)
            kStreams[i].start(rec, reply->value);
    }
    return true;
}

} // namespace

int setLEPatientDataBlockSubscription(veso_logengine_patient* rec, int lepid, int subscriptionId)
{
    VESO_REQUIRE(rec != nullptr);
    le_patdatablock* block = &rec->dataBlock;
    if (block->values == nullptr || lepid < 0 || subscriptionId < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (subscriptionId >= valueCount(block->values))
        return -1;
    if (setMapEntry(&block->subscriptionMap, subscriptionId, lepid) != 0)
        return -1;
    removeFromVSortedArray(&block->pairs, &lepid);
    const lepatient_datablock_pair pair = {lepid, subscriptionId};
    return addToVSortedArray(&block->pairs, &pair);
}

int getLogEnginePatientDataByLEPIDs(veso_logengine_patient* rec, int n, const int* lepids, float* values)
{
    VESO_REQUIRE(rec != nullptr && lepids != nullptr && values != nullptr && n > 0);
    le_patdatablock* block = &rec->dataBlock;
    int result = 0;
    for (int i = 0; i < n; i++) {
        int32_t lepid = lepids[i];
        auto* pair = lepid < 0 || block->values == nullptr
                         ? nullptr
                         : (lepatient_datablock_pair*)getFromVSortedArray(&block->pairs, &lepid);
        if (pair == nullptr) {
            VESO_WARN_INVALID();
            result = -1;
            continue;
        }
        if (pair->subscriptionId < 0 || readValue(block->values, pair->subscriptionId, &values[i]) != 0)
            result = -1;
    }
    return result;
}

int addLEPatientCoreServiceSubscription(veso_logengine_patient* rec, const char* name, int* period)
{
    VESO_REQUIRE(rec != nullptr && name != nullptr && period != nullptr);
    veso_log_engine* engine = getLEPatientManagerLogEngine(rec->manager);
    VESO_REQUIRE(engine != nullptr);
    lepatient_datainfo* info = getLogEnginePatientDataInfo(rec, name);
    VESO_REQUIRE(info != nullptr);
    const int id = addLogEngineCoreServiceSubscription(engine, rec, name, period);
    if (id == -1)
        return -1;
    if (std::strcmp(name, "PATIENT_TIME") == 0)
        leStore(rec->timeSubID, (int32_t)id);
    else if (std::strcmp(name, "PATIENT_SYSTEMTIME") == 0)
        leStore(rec->systemTimeSubID, (int32_t)id);
    return setLEPatientDataBlockSubscription(rec, info->lepid, id);
}

int addLogEnginePatientDataSubscription(veso_logengine_patient* rec)
{
    VESO_REQUIRE(rec != nullptr);
    int result = 0;
    const int handedOut = getVESOResourceArraySize(&rec->dataInfos);
    for (int lepid = 0; lepid < handedOut; lepid++) {
        auto* info = (lepatient_datainfo*)getVESOResource(&rec->dataInfos, lepid);
        if (info == nullptr || info->kind == 4 || info->unit.row == nullptr)
            continue;
        const char* name = info->unit.row->name;
        int period = isClock(name) ? kClockPeriodUs : rec->sampleInterval * 1000;
        result |= addLEPatientCoreServiceSubscription(rec, name, &period);
    }
    return result;
}

int addLogEnginePatientCTGSubscription(veso_logengine_patient* rec)
{
    VESO_REQUIRE(rec != nullptr);
    veso_log_engine* engine = getLEPatientManagerLogEngine(rec->manager);
    VESO_REQUIRE(engine != nullptr && getLogEngineCoreService(engine) != nullptr);
    varray requests, replies;
    if (initVESOArray(&requests, LEPATIENT_STREAMS, 0, sizeof(patsub_request_row)) != 0)
        return -1;
    if (initVESOArray(&replies, LEPATIENT_STREAMS, 0, sizeof(patsub_reply_row)) != 0) {
        deleteVESOArray(&requests);
        return -1;
    }
    int result = 0;
    for (const ctg_stream& stream : kStreams) {
        patsub_request_row request{};
        std::strncpy(request.name, stream.name, sizeof request.name - 1);
        if (addToVArray(&requests, -1, &request) != 0)
            result = -1;
    }
    if (result == 0)
        result = addLogEngineCoreServiceSubscriptions(engine, rec, &requests, &replies);
    if (result != -1 && !takeStreamReplies(rec, &replies))
        result = -1;
    deleteVESOArray(&requests);
    deleteVESOArray(&replies);
    return result;
}

} // namespace com_zir::logengine
