// The core service's list of {command, action} for the application
// protocol: once start-up has written it, an agent's tree built afterwards
// gives every command of the list that action, in both sub-protocols.
#include "VESOApplicationProtocol.h"
#include "VESOCSAppProtoAction.h"
#include "VESOProtocolAgent.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(AppActionList, EveryCommandGivenAnActionGetsItInANewTree)
{
    ASSERT_EQ(setCoreServiceAppProtocolDefaultActions(), 0);
    veso_protocol_agent tree{};
    ASSERT_EQ(initVESOAppProtocolAgent(&tree, nullptr), 0);
    int total = 0;
    for (uint8_t sub : {VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_SUBPROTOCOL_DATA}) {
        int count = 0;
        const veso_protocmd_action* list = getCoreServiceAppProtocolDefaultActions(sub, &count);
        ASSERT_NE(list, nullptr);
        ASSERT_GT(count, 0);
        veso_protocol_agent* level = getProtocolAgentSubProtocol(&tree, sub);
        ASSERT_NE(level, nullptr) << (int)sub;
        std::set<int> codes;
        for (int i = 0; i < count; i++) {
            const int16_t code = (int16_t)list[i].code;
            EXPECT_TRUE(codes.insert(code).second) << "command 0x" << std::hex << code << " listed twice";
            veso_protocol_command* row = getProtocolAgentCommand(level, code);
            ASSERT_NE(row, nullptr) << "sub-protocol " << (int)sub << ", command 0x" << std::hex << code;
            EXPECT_EQ(row->defaultAction, list[i].action)
                << "sub-protocol " << (int)sub << ", command 0x" << std::hex << code;
        }
        total += count;
    }
    EXPECT_EQ(total, 47);
    int none = -1;
    EXPECT_EQ(getCoreServiceAppProtocolDefaultActions(3, &none), nullptr);
    EXPECT_EQ(none, 0);
    destroyVESOProtocolAgent(&tree);
}

} // namespace
