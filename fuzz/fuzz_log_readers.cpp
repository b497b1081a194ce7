// Fuzz target: the log engine's readers of control and user payloads, as
// its actions get them after the decoder: data-source registration and
// unregistration, (un)subscription with its id list, user notes (pointed
// into the payload and copied into a small buffer) and drug-mega records.
// The first input byte picks the reader; the rest is the payload.
#include "FuzzSupport.h"
#include "VESOLogControlActions.h"

#include <cstring>

using namespace com_zir::logengine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool silenced = (silenceVESOLogs(), true);
    (void)silenced;
    if (size < 1 || size > VESO_PROTOCOL_MESSAGE_BUFFER + 1)
        return 0;
    std::vector<char> payload = exactBlock(data + 1, size - 1);
    const int length = (int)payload.size();
    char* p = payload.empty() ? nullptr : payload.data();
    if (p == nullptr)
        return 0;
    switch (data[0] % 5) {
    case 0: {
        std::vector<char> block(64);
        le_msgconv_regds_arg r = {0, 0, 0, 0, block.data(), (int32_t)block.size()};
        coreconvRegisterDataSource(p, length, &r);
        break;
    }
    case 1: {
        le_msgconv_regdsrpy_arg r{};
        coreconvUnRegisterDataSource(p, length, &r);
        break;
    }
    case 2: {
        varray ids{};
        if (initVESOArray(&ids, 8, 8, 1) != 0)
            return 0;
        le_msgconv_sub_arg r = {0, 0, 0, &ids};
        coreconvSubscribeLog(p, length, &r);
        deleteVESOArray(&ids);
        break;
    }
    case 3: {
        log_msg_temp core{};
        le_msgconv_userlog note = {&core, 0, nullptr};
        coreconvUserLog(p, length, &note);
        std::vector<char> ident(16), text(16);
        const int32_t capacity = 16;
        std::memcpy(ident.data(), &capacity, sizeof capacity);
        log_msg_temp copied{};
        copied.ident = ident.data();
        le_msgconv_userlog into = {&copied, (int32_t)text.size(), text.data()};
        coreconvUserLog(p, length, &into);
        break;
    }
    default: {
        log_msg_temp core{};
        std::vector<char> name(VESO_LEGS_DRUGMEGA_NAME);
        log_drugmega_arg arg{};
        arg.core = &core;
        arg.name = name.data();
        coreconvLogDrugMega(p, length, &arg);
        break;
    }
    }
    return 0;
}
