// Byte-order modes of the protocol codecs. Every message travels with a
// VESODataGroupingMode that says how its multi-byte fields lie on the wire;
// these converters turn single values, arrays, the 8-byte command header and
// the 4-byte sub-header between host order and that layout, in place.
// Modes 0 to 4 convert; every other value (the builders' -1 "use your
// default" included) is refused.
#pragma once

#include <cstdint>

typedef int32_t VESODataGroupingMode;

// The lowest and highest conversion modes.
constexpr int VESO_GROUPING_MODE_FIRST = 0;
constexpr int VESO_GROUPING_MODE_LAST = 4;

// One 16-bit or 32-bit value at any address (it need not be aligned).
int protoTwoBytesHostToNetwork(void* value, int mode);
int protoTwoBytesNetworkToHost(void* value, int mode);
int protoFourBytesHostToNetwork(void* value, int mode);
int protoFourBytesNetworkToHost(void* value, int mode);

// length / 2 or length / 4 values from buffer on.
int protoMsgTwoBytesHostToNetwork(void* buffer, int length, int mode);
int protoMsgTwoBytesNetworkToHost(void* buffer, int length, int mode);
int protoMsgFourBytesHostToNetwork(void* buffer, int length, int mode);
int protoMsgFourBytesNetworkToHost(void* buffer, int length, int mode);

// The 8-byte protocolcmdhdr and the 4-byte protocolsubcmdhdr.
int protoCommandHeaderHostToNetwork(void* header, int mode);
int protoCommandHeaderNetworkToHost(void* header, int mode);
int protoSubCommandHeaderHostToNetwork(void* header, int mode);
int protoSubCommandHeaderNetworkToHost(void* header, int mode);
