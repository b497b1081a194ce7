// Fuzz target: the core service's command payload converters, each given a
// payload as the application decoders leave it. The first byte chooses the
// converter, the rest is the payload in a block of exactly its size, so
// that a converter reading past the length it was given is caught. List
// converters get a list or queue that grows, so every row they accept is
// appended.
#include "FuzzSupport.h"
#include "VESOCSAppProtoConverters.h"

#include <cstring>

namespace {

struct Lists {
    varray array{};
    vqueue queue{};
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

int convert(uint8_t which, char* p, int n)
{
    char name[CS_CONV_NAME_SIZE];
    switch (which % 16) {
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
    silenceVESOLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<char> payload = exactBlock(data + 1, size - 1);
    convert(data[0], payload.data(), (int)payload.size());
    return 0;
}
