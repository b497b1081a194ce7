// Fuzz target: the core service's command and event payload converters,
// each given a payload as the application decoders leave it. The first byte chooses the
// converter, the rest is the payload in a block of exactly its size, so
// that a converter reading past the length it was given is caught. List
// converters get a list or queue that grows, so every row they accept is
// appended. The event byte-string converters run once into a small buffer
// of their own and once pointing into the payload.
#include "FuzzSupport.h"
#include "VESOCSAppProtoConverters.h"
#include "VESOCSAppProtoEvtConverters.h"

#include <cstring>

namespace {

// Owns one array and one queue for the length of a case in convert. The destructor runs after the
// return expression has been evaluated, so the list outlives the converter call and is released
// however the call ends. Both are built each time although a case hands over just one of them.
struct Lists {
    varray array{};
    vqueue queue{};
    // The element size reaches the array alone; the queue's settings are fixed, so the 4 passed in
    // case 13, which uses the queue, has no bearing on that converter.
    Lists(int elementSize)
    {
        initVESOArray(&array, 4, 64, (unsigned)elementSize);
        initVESOQueue(&queue, 1024, 4096, 8, 64, 4);
    }
    ~Lists()
    {
        deleteVESOArray(&array);
        deleteVESOQueue(&queue);
    }
};

int byteStrings(char* p, int n)
{
    char data[16];
    // This record offers 16 bytes of storage, so longer byte strings test the converter's capacity
    // check; the null pointer and zero length in the next one ask for a pointer into the payload
    // instead.
    cs_evt_msgconv_bkpat into = {0, 0, (int32_t)sizeof(data), data};
    cs_evt_msgconv_bkpat pointing = {0, 0, 0, nullptr};
    const int copied = coreconvEvtBookmarkPatient(p, n, &into);
    // The range is checked only on success, since a rejected payload promises nothing about the
    // record. With n = 20 and a length of 12, data may be at most p + 8; ending exactly at p + n
    // is allowed.
    const int pointed = coreconvEvtImportPatient(p, n, &pointing);
    // A pointer into the payload must cover bytes that are there.
    if (pointed == 0 && (pointing.data < p || pointing.data + pointing.length > p + n))
        __builtin_trap();
    return copied | pointed;
}

// The event converters, selectors 16 to 25.
int convertEvent(uint8_t which, char* p, int n)
{
    char name[CS_CONV_NAME_SIZE];
    switch (which) {
    case 0:
        return byteStrings(p, n);
    case 1: {
        char data[16];
        cs_evt_msgconv_applycond_pat r = {0, 0, (int32_t)sizeof(data), data};
        cs_evt_msgconv_applycond_pat pointing = {0, 0, 0, nullptr};
        // The bitwise | does not short-circuit, so both forms run even when the first one fails.
        // The other paired cases rely on this too.
        return coreconvEvtApplyCondPatient(p, n, &r) | coreconvEvtApplyCondPatient(p, n, &pointing);
    }
    case 2: {
        cs_msgconv_drugpat r{};
        // The record holds just a pointer for the name, so storage of CS_CONV_NAME_SIZE bytes must
        // be attached before the call.
        r.name = name;
        return coreconvEvtDrugPatient(p, n, &r);
    }
    case 3: {
        cs_msgconv_drugpat r{};
        r.name = name;
        return coreconvEvtResetDrugPatient(p, n, &r);
    }
    case 4: {
        app_evt_attach_sim_arg r{};
        const int result = coreconvEvtAttachSimulatorToPatient(p, n, &r);
        // An accepted name must end within its own array, or later string calls would read past
        // it. memchr stays within that array while looking for the terminator.
        if (result == 0 && std::memchr(r.simulatorName, '\0', sizeof(r.simulatorName)) == nullptr)
            __builtin_trap();
        return result;
    }
    case 5: {
        varray list{};
        initVESOArray(&list, 4, 64, sizeof(app_evt_set_entry));
        cs_evt_msgconv_setpat r = {0, 0, &list};
        // The result is kept in a local so that the list can be released before returning, on
        // failure as well as success.
        const int result = coreconvEvtSetPatient(p, n, &r);
        deleteVESOArray(&list);
        return result;
    }
    case 6: {
        varray list{};
        initVESOArray(&list, 4, 64, sizeof(app_evt_onset_entry));
        cs_evt_msgconv_onsetpat r = {0, 0, &list};
        const int result = coreconvEvtOnsetPatient(p, n, &r);
        deleteVESOArray(&list);
        return result;
    }
    case 7: {
        vqueue queue{};
        initVESOQueue(&queue, 1024, 4096, 8, 64, 4);
        cs_msgconv_updatepat_bufvar r = {0, &queue};
        const int result = coreconvEvtBufVarsPatient(p, n, &r);
        deleteVESOQueue(&queue);
        return result;
    }
    case 8: {
        app_evt_pause_pat_arg r{};
        cs_evt_msgconv_oppat open{};
        return coreconvEvtPausePatient(p, n, &r) | coreconvEvtOpenPatient(p, n, &open);
    }
    // Reached only for 9, because convert passes 0 to 9.
    default: {
        cs_evt_msgconv_oppat r{};
        app_evt_laborpaused_arg labor{};
        return coreconvEvtStopPatient(p, n, &r) | coreconvEvtLaborPaused(p, n, &labor);
    }
    }
}

int convert(uint8_t which, char* p, int n)
{
    char name[CS_CONV_NAME_SIZE];
    // Folds the byte onto 26 selectors: 47 becomes 21, which is event case 5.
    which %= 26;
    if (which >= 16)
        return convertEvent((uint8_t)(which - 16), p, n);
    switch (which) {
    case 0: {
        cs_msgconv_bkpat r{};
        return coreconvBookmarkPatient(p, n, &r);
    }
    case 1: {
        cs_msgconv_saveaspat r{};
        return coreconvSaveAsPatient(p, n, &r);
    }
    case 2: {
        cs_msgconv_drugpat r{};
        r.name = name;
        return coreconvDrugPatient(p, n, &r);
    }
    case 3: {
        cs_msgconv_drugpat r{};
        r.name = name;
        return coreconvResetDrugPatient(p, n, &r);
    }
    case 4: {
        app_attach_sim_arg r{};
        return coreconvAttachSimulatorToPatient(p, n, &r);
    }
    case 5: {
        Lists l(sizeof(cs_msgconv_load_element));
        cs_msgconv_loadpat r = {0, &l.array};
        return coreconvLoadPatient(p, n, &r);
    }
    case 6: {
        // Row sizes are written as plain numbers here, so they must be kept in step with the rows
        // the converters append. The four subscribe and publish cases share a record type but use
        // 40, 36, 48 and 44 bytes.
        Lists l(40);
        cs_msgconv_subpat r = {0, &l.array};
        return coreconvSubscribePatient(p, n, &r);
    }
    case 7: {
        Lists l(36);
        cs_msgconv_subpat r = {0, &l.array};
        return coreconvPublishPatient(p, n, &r);
    }
    case 8: {
        Lists l(48);
        cs_msgconv_subpat r = {0, &l.array};
        return coreconvSubscribePatientReply(p, n, &r);
    }
    case 9: {
        Lists l(44);
        cs_msgconv_subpat r = {0, &l.array};
        return coreconvPublishPatientReply(p, n, &r);
    }
    case 10: {
        Lists l(4);
        cs_msgconv_unsubpat r = {0, &l.array};
        return coreconvUnsubscribePatient(p, n, &r);
    }
    case 11: {
        Lists l(8);
        cs_msgconv_updatepat r = {0, 0, &l.array};
        return coreconvUpdatePatient(p, n, &r);
    }
    case 12: {
        Lists l(12);
        cs_msgconv_onsetpat r = {0, 0, &l.array};
        return coreconvOnsetPatient(p, n, &r);
    }
    case 13: {
        Lists l(4);
        cs_msgconv_updatepat_bufvar r = {0, &l.queue};
        return coreconvUpdateBufVarPatient(p, n, &r);
    }
    case 14: {
        cs_msgconv_controllabor r{};
        return coreconvControlLabor(p, n, &r);
    }
    // Selector 15, the last one before the event range.
    default: {
        app_subscribe_evts_arg r{};
        cs_msgconv_pauseresumepat pause{};
        return coreconvSubscribeEvents(p, n, &r) | coreconvPausePatient(p, n, &pause);
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Runs once before the first input, so logging does not slow down each run.
    silenceVESOLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no selector. A single byte is enough and gives the converter a
    // payload of length 0.
    if (size < 1)
        return 0;
    std::vector<char> payload = exactBlock(data + 1, size - 1);
    // The result is dropped because rejecting a payload is a normal outcome; a run fails only
    // through a trap, a crash or a sanitizer report.
    convert(data[0], payload.data(), (int)payload.size());
    return 0;
}
