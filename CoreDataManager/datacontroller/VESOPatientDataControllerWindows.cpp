// The buffered-variable table of windowed subscriptions: one record of
// samples per windowed subscription, filled by the cycle, and the block
// queued when a record holds a whole window. A record is n + 6 words: two
// zero words, n, the fill index, the patient time of the window's first
// sample, a reserved word, then the n samples. The controller's mutex
// guards the table; blocks are copied out under it and queued after it.
#include "VESOPatientDataControllerInternal.h"

#include "CSLog.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kHeadWords = 6;

struct bufvar_record_head {
    int32_t zero[2];
    int32_t samples;
    int32_t fill;
    float time;
    int32_t reserved;
};
static_assert(sizeof(bufvar_record_head) == kHeadWords * 4);

patdata_bufvar_header keyOf(int id, int variable)
{
    patdata_bufvar_header key{};
    key.id = id;
    key.variable_id = variable;
    return key;
}

// The record, checked against its own sample count; null when missing or
// malformed. Under the controller's mutex.
bufvar_record_head* findRecord(app_patdataservice_datacontroller* c, int id, int variable)
{
    patdata_bufvar_header key = keyOf(id, variable);
    int length = 0;
    auto* r = static_cast<bufvar_record_head*>(c->buffered.get(&c->buffered, &key, &length));
    if (r == nullptr || r->samples < 1 || length != (r->samples + kHeadWords) * 4)
        return nullptr;
    return r;
}

// The subscription's variable id, or -1 when the id is unknown.
int subscriptionVariable(app_patdataservice_datacontroller* c, int id)
{
    lockVESOMutex(&c->subscriptions.lock);
    veso_pdc_entry* e = pdcEntry(&c->subscriptions, id);
    int variable = e != nullptr ? e->variable_id : -1;
    unlockVESOMutex(&c->subscriptions.lock);
    return variable;
}

int removeRecord(app_patdataservice_datacontroller* c, int id, int variable)
{
    patdata_bufvar_header key = keyOf(id, variable);
    lockVESOMutex(&c->lock);
    int rc = c->buffered.remove(&c->buffered, &key);
    unlockVESOMutex(&c->lock);
    return rc;
}

// The subscription of a key or name form; -1 when none.
int subscriptionOf(void* entry)
{
    return entry != nullptr ? static_cast<veso_pdc_entry*>(entry)->head.id : -1;
}

int idByKey(app_patdataservice_datacontroller* c, int key)
{
    if (c == nullptr || key == VESO_DATASUB_NO_KEY)
        return -1;
    return subscriptionOf(c->subscriptions.getSubByKey(&c->subscriptions, key));
}

int idByName(app_patdataservice_datacontroller* c, const char* name)
{
    if (c == nullptr || name == nullptr)
        return -1;
    return subscriptionOf(c->subscriptions.getSubByName(&c->subscriptions, name));
}

} // namespace

int initDataControllerBufferedVariableArray(vsortedvector* table)
{
    VESO_REQUIRE(table != nullptr);
    return initVESOSortedVector(table, 8192, 16, sizeof(patdata_bufvar_header), sortedDataControllerBufferedVariable);
}

int destroyDataControllerBufferedVariableArray(vsortedvector* table)
{
    VESO_REQUIRE(table != nullptr);
    return destroyVESOSortedVector(table);
}

int addBufferedVariableBySubID(app_patdataservice_datacontroller* c, int id, int* samples)
{
    // A record of no sample could never complete a window.
    VESO_REQUIRE(c != nullptr && samples != nullptr && id >= 0 && *samples >= 1);
    int variable = subscriptionVariable(c, id);
    VESO_REQUIRE(variable >= 0);
    if (*samples > VESO_PDC_MAX_SAMPLES)
        *samples = VESO_PDC_MAX_SAMPLES;
    std::vector<int32_t> record(*samples + kHeadWords, 0);
    record[2] = *samples;
    patdata_bufvar_header key = keyOf(id, variable);
    lockVESOMutex(&c->lock);
    int rc = -1;
    int length = 0;
    if (c->buffered.get(&c->buffered, &key, &length) == nullptr)
        rc = c->buffered.add(&c->buffered, &key, record.data(), (int)record.size() * 4) < 0 ? -1 : 0;
    unlockVESOMutex(&c->lock);
    return rc;
}

int addBufferedVariableByVarkey(app_patdataservice_datacontroller* c, int key, int* samples)
{
    return addBufferedVariableBySubID(c, idByKey(c, key), samples);
}

int addBufferedVariableByVarname(app_patdataservice_datacontroller* c, const char* name, int* samples)
{
    return addBufferedVariableBySubID(c, idByName(c, name), samples);
}

int delBufferedVariableBySubID(app_patdataservice_datacontroller* c, int id)
{
    VESO_REQUIRE(c != nullptr && id >= 0);
    int variable = subscriptionVariable(c, id);
    VESO_REQUIRE(variable >= 0);
    return removeRecord(c, id, variable);
}

int delBufferedVariableByVarkey(app_patdataservice_datacontroller* c, int key)
{
    return delBufferedVariableBySubID(c, idByKey(c, key));
}

int delBufferedVariableByVarname(app_patdataservice_datacontroller* c, const char* name)
{
    return delBufferedVariableBySubID(c, idByName(c, name));
}

void pdcRemoveBufferedRecord(app_patdataservice_datacontroller* c, int id)
{
    int variable = subscriptionVariable(c, id);
    if (variable >= 0)
        removeRecord(c, id, variable);
}

void pdcRestartBufferedWindow(app_patdataservice_datacontroller* c, const veso_pdc_entry* entry)
{
    lockVESOMutex(&c->lock);
    bufvar_record_head* r = findRecord(c, entry->head.id, entry->variable_id);
    if (r != nullptr)
        r->fill = 0;
    unlockVESOMutex(&c->lock);
}

int enbufBufferedVariableBySubID(app_patdataservice_datacontroller* c, veso_pdc_entry* entry, float value)
{
    VESO_REQUIRE(c != nullptr && entry != nullptr);
    lockVESOMutex(&c->lock);
    bufvar_record_head* r = findRecord(c, entry->head.id, entry->variable_id);
    int rc = -1;
    if (r != nullptr && r->fill >= 0 && r->fill < r->samples) {
        if (r->fill == 0)
            r->time = c->ops->getCoreManagerPatientTime(c->patient);
        std::memcpy(reinterpret_cast<char*>(r) + (kHeadWords + r->fill) * 4, &value, sizeof(value));
        r->fill++;
        rc = 0;
        if (r->fill == r->samples) {
            r->fill = 0;
            rc = 1;
        }
    }
    unlockVESOMutex(&c->lock);
    return rc;
}

int enqueDataControllerBufferedBlock(app_patdataservice_datacontroller* c, const veso_pdc_entry* entry)
{
    patdata_bufvars_block block;
    lockVESOMutex(&c->lock);
    bufvar_record_head* r = findRecord(c, entry->head.id, entry->variable_id);
    bool ok = r != nullptr && r->samples <= VESO_PDC_MAX_SAMPLES && r->fill == 0;
    if (ok) {
        block = {entry->head.id, r->time, r->reserved, entry->head.period_us, r->samples, {}};
        std::memcpy(block.samples, reinterpret_cast<char*>(r) + kHeadWords * 4, r->samples * 4);
    }
    unlockVESOMutex(&c->lock);
    if (!ok)
        return -1;
    const int length = 20 + 4 * block.count;
    // The cycle's blocks go out as one message, which a relaying server
    // passes on with names in place of ids: a block past what either holds
    // would make the whole message fail to build, every window of the cycle
    // with it.
    const int counted =
        c->blocks.getTotalSize(&c->blocks) + VESO_PDC_RELAYED_NAME_BYTES * (c->blocks.getSize(&c->blocks) + 1);
    if (counted + length > VESO_PDC_MAX_QUEUED_BLOCK_BYTES) {
        if (c->dropped_blocks++ == 0)
            VESO_LOG(WARNING) << "Sample window of subscription " << entry->head.id
                              << " dropped: the windows ending in one cycle fill one message; later drops are not "
                                 "logged";
        return -1;
    }
    return c->blocks.enque(&c->blocks, &block, length) < 0 ? -1 : 0;
}
