// The input of the protocol targets: byte 0 is the grouping mode the
// message arrived in (0 to 4, and some that no sender uses), the rest is
// the message, translated by the tree's root (through its own translate,
// which an aggregate root replaces) in a block of exactly its size.
// VESO_FUZZ_PROTOCOL_TARGET gives a target its two entry points.
#pragma once

#include "FuzzSupport.h"
#include "VESOProtocolAgent.h"

inline void translateFuzzInput(veso_protocol_agent* root, const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    std::vector<char> message = exactBlock(data + 1, size - 1);
    proto_msg_txrxarg arg = {};
    arg.buffer = message.data();
    arg.length = (int32_t)message.size();
    root->translate(root, &arg, data[0] % 8);
}

// build() makes the tree once per process, 0 or -1; root is its root.
#define VESO_FUZZ_PROTOCOL_TARGET(build, root)                               \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                       \
    {                                                                        \
        silenceVESOLogs();                                                   \
        return build();                                                      \
    }                                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) \
    {                                                                        \
        translateFuzzInput(root, data, size);                                \
        return 0;                                                            \
    }
