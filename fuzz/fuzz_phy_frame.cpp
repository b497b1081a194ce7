// Fuzz target: the cross-bar frame header and the payload swap. The input
// is one frame as it arrives: its header is detached in place (in a block
// of exactly its size) and its type looked at. Then the bytes behind the
// first four, taken as a payload of at least one byte, make the round trip
// through attach and detach in the grouping mode of byte 0, which must
// give back the payload and the mode exactly.
#include "FuzzSupport.h"
#include "VESOCommunicationPath.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> frame = exactBlock(data, size);
    vesocompathtxrxarg arg = {nullptr, frame.data(), (int32_t)frame.size()};
    msgIsFlowControlMessage(&arg);
    int mode = -1;
    msgDetachPhyHeader(frame.data(), (int)frame.size(), (int)frame.size(), &mode);

    if (size < 5)
        return 0;
    const int sentMode = (int)(data[0] % 8); // the valid modes 0 to 4 and some others
    const std::vector<char> payload(data + 4, data + size);
    std::vector<char> wire(payload.size() + DATAXBAR_PHY_HEADER_SIZE);
    std::memcpy(wire.data(), payload.data(), payload.size());
    const int length = msgAttachPhyHeader(wire.data(), (int)wire.size(), (int)payload.size(), sentMode);
    if (length != (int)wire.size())
        std::abort();
    int receivedMode = -1;
    const int back = msgDetachPhyHeader(wire.data(), (int)wire.size(), length, &receivedMode);
    if (back != (int)payload.size() || receivedMode != sentMode ||
        std::memcmp(wire.data(), payload.data(), payload.size()) != 0)
        std::abort();
    return 0;
}
