// The record's subscription bookkeeping and its reads of the value store.
// The value arrays belong to the core service: their elements are 32-bit
// atomics in storage that never moves, and only their length grows, under
// the write lock, so a read holds the read lock and loads each element
// relaxed. The subscription map and the pair table are written only while
// the patient manager subscribes, before any reader looks at them.
#include "VESOLogEnginePatientData.h"

#include "CSLog.h"
#include "VESOCoreServiceGateway.h"
#include "VESOThread.h"

#include <atomic>

namespace com_zir::logengine {

namespace {

constexpr int32_t NO_LEPID = -1;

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

} // namespace com_zir::logengine
