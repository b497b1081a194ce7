// Payloads for the converters' tests: built by the codecs' builders and
// decoded by the rows' decoders into host order, as an action receives
// them, or made by hand from host-order words and fixed-width names.
#pragma once

#include "VESOAppDataMessages.h"
#include "VESOApplicationProtocol.h"
#include "VESOCSAppProtoConverters.h"
#include "VESOMisc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace convtest {

using Bytes = std::vector<char>;

inline veso_protocol_command* rowOf(uint8_t subProtocol, int16_t code)
{
    veso_protocol_command* table = subProtocol == VESO_APP_SUBPROTOCOL_CTRL   ? veso_app_ctrl_cmd
                                   : subProtocol == VESO_APP_SUBPROTOCOL_EVENT ? veso_app_event_cmd
                                                                               : veso_app_data_cmd;
    const int count = subProtocol == VESO_APP_SUBPROTOCOL_CTRL    ? VESO_APP_CTRL_CMD_COUNT
                      : subProtocol == VESO_APP_SUBPROTOCOL_EVENT ? VESO_APP_EVENT_CMD_COUNT
                                                                  : VESO_APP_DATA_CMD_COUNT;
    for (int i = 0; i < count; i++)
        if (table[i].code == code)
            return &table[i];
    return nullptr;
}

// Builds with build(mode, buffer, size) and decodes with the row's decoder:
// the payload in host order.
inline Bytes decoded(uint8_t subProtocol, int16_t code, const std::function<int(int*, char*, int*)>& build)
{
    Bytes buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int mode = -1;
    int size = (int)buffer.size();
    EXPECT_GT(build(&mode, buffer.data(), &size), 0);
    // What dispatch hands a row's decoder: the 8-byte sub-header {sub-protocol,
    // byte 9, command, total - 4}, then the payload.
    char* b = buffer.data();
    b[0] = b[1];
    b[1] = b[9];
    std::memcpy(b + 2, b + 10, 2);
    const int32_t total = size - 4;
    std::memcpy(b + 4, &total, 4);
    std::memmove(b + 8, b + 12, (size_t)size - 12);
    proto_msg_txrxarg message{};
    message.buffer = b;
    message.length = total;
    veso_protocol_command* row = rowOf(subProtocol, code);
    EXPECT_NE(row, nullptr);
    EXPECT_GE(row->decoder(row, &message, mode), 0);
    return Bytes(message.buffer, message.buffer + message.length);
}

inline Bytes hostWords(std::initializer_list<int32_t> words)
{
    Bytes out(words.size() * 4);
    int i = 0;
    for (int32_t w : words)
        std::memcpy(out.data() + 4 * i++, &w, 4);
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes text(const std::string& s, size_t width)
{
    Bytes out(width, '\0');
    std::memcpy(out.data(), s.data(), std::min(s.size(), width));
    return out;
}

template <typename T>
struct List {
    varray array{};
    explicit List(int elementSize = (int)sizeof(T)) { initVESOArray(&array, 4, 4, (unsigned)elementSize); }
    ~List() { deleteVESOArray(&array); }
    int size() { return array.getSize(&array); }
    T* at(int i) { return (T*)array.get(&array, i); }
};

// A buffered-variables converter run into a fresh queue: its result, or
// -2 when it refused the payload but queued rows all the same.
template <typename Convert>
int queuedOrRefused(const Bytes& p, Convert convert)
{
    vqueue queue{};
    initVESOQueue(&queue, 4096, 4096, 8, 8, 4);
    cs_msgconv_updatepat_bufvar r = {0, &queue};
    const int result = convert(p.data(), (int)p.size(), &r);
    const int queued = queue.getSize(&queue);
    deleteVESOQueue(&queue);
    return result == 0 || queued == 0 ? result : -2;
}

} // namespace convtest
