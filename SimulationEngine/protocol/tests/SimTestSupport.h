// Helpers of the simulation protocol tests: the two shapes of tree the
// protocol lives in (a board's connection, whose root converts the headers
// by the mode, and a root that leaves them in host order, filled from the
// stand-alone sub-protocol agents), lists of rows, and received messages in
// heap blocks of exactly their own size (Received and receive, from the
// application protocol's test helpers), so that a read past a message is
// caught by the address sanitizer.
#pragma once

#include "AppTestSupport.h"
#include "VESOSimulationProtocol.h"

#include <gtest/gtest.h>

#include <vector>

// Clears the actions of every live row below root, so that dispatch
// returns what the decoder returned and leaves what it decoded.
inline void clearSimActions(veso_protocol_agent* root)
{
    for (int s = 0; s < getVSortedArraySize(&root->subProtocols); s++) {
        auto* sub = (veso_protocol_agent*)getAtIndexVSortedArray(&root->subProtocols, s);
        for (int r = 0; r < getVSortedArraySize(&sub->commands); r++) {
            auto* row = (veso_protocol_command*)getAtIndexVSortedArray(&sub->commands, r);
            row->defaultAction = nullptr;
            row->overrideAction = nullptr;
        }
    }
}

// The simulation root as a board's connection holds it.
class SimBoardTree {
public:
    explicit SimBoardTree(bool bare = true)
    {
        EXPECT_EQ(initVESOSimProtocolAgent(&root, &context), 0);
        if (bare)
            clearSimActions(&root);
    }
    ~SimBoardTree() { destroyVESOSimProtocolAgent(&root); }
    SimBoardTree(const SimBoardTree&) = delete;
    SimBoardTree& operator=(const SimBoardTree&) = delete;

    veso_protocol_agent* sub(uint8_t id) { return getProtocolAgentSubProtocol(&root, id); }

    int context = 0;
    veso_protocol_agent root;
};

// A root of id 4 without header conversion, which takes the messages that
// builders write without an agent; its sub-agents are the stand-alone ones.
class SimHostTree {
public:
    SimHostTree()
    {
        veso_protoagt_initarg arg = {VESO_SIM_PROTOCOL_ID, 5, 0, nullptr, 0};
        EXPECT_EQ(initVESOProtocolAgent(&root, &arg), 0);
        int (*const initialisers[])(veso_protocol_agent*, void*) = {
            initVESOSimCtrlProtocolAgent, initVESOSimDataProtocolAgent, initVESOSimEventProtocolAgent,
            initVESOSimSetupProtocolAgent};
        for (auto init : initialisers) {
            veso_protocol_agent sub;
            EXPECT_EQ(init(&sub, nullptr), 0);
            EXPECT_EQ(addVESOProtocolAgentSubProtocol(&root, &sub), 0);
        }
        clearSimActions(&root);
    }
    ~SimHostTree() { destroyVESOSimProtocolAgent(&root); }
    SimHostTree(const SimHostTree&) = delete;
    SimHostTree& operator=(const SimHostTree&) = delete;

    veso_protocol_agent root;
};

// A message of the payload's bytes under code in the sub-protocol, its
// first wordBytes converted by mode, wrapped through root (or in host order
// without one).
inline std::vector<char> simMessage(veso_protocol_agent* root, uint8_t subProtocol, int16_t code,
                                    const Bytes& payload, int wordBytes, int mode)
{
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    std::memcpy(buffer.data(), payload.data(), payload.size());
    int size = (int)buffer.size();
    int total = finishSimMessage(root, subProtocol, code, buffer.data(), (int)payload.size(), wordBytes, &size, mode);
    EXPECT_EQ(total, (int)payload.size() + VESO_SIM_HEADER_SIZE);
    buffer.resize(total < 0 ? 0 : total);
    return buffer;
}

// A varray holding rows, freed with the list.
template <typename Row>
class RowList {
public:
    explicit RowList(const std::vector<Row>& rows = {})
    {
        EXPECT_EQ(initVESOArray(&array, 4, 4, sizeof(Row)), 0);
        for (const Row& row : rows)
            EXPECT_EQ(addToVArray(&array, -1, &row), 0);
    }
    ~RowList() { deleteVESOArray(&array); }
    RowList(const RowList&) = delete;
    RowList& operator=(const RowList&) = delete;

    int size() { return getVArraySize(&array); }
    const Row& at(int i) { return *(const Row*)getFromVArray(&array, i); }

    varray array;
};

// A 32-byte name field: the text, its NUL, then what follows (garbage a
// sender left behind), zero-padded.
inline std::string nameField(const std::string& name, const std::string& after = "")
{
    std::string field = name;
    field.push_back('\0');
    field += after;
    field.resize(32, '\0');
    return field;
}

template <typename Row>
Row namedRow(Row row, const std::string& field)
{
    std::memcpy(row.name, field.data(), sizeof(row.name));
    return row;
}
