// Building protocol trees from static command tables, and installing the
// default actions that the owning subsystem provides into those tables.
#include "VESOProtocolTables.h"

#include "CSLog.h"

const veso_protocol_table* findVESOProtocolTable(const veso_protocol_table* tables, int count, uint8_t subProtocol)
{
    if (tables == nullptr)
        return nullptr;
    // The first table with a matching id wins, so a later one with the same subProtocol is not
    // reached; a count of 0 or less skips the loop and gives null.
    for (int i = 0; i < count; i++)
        if (tables[i].subProtocol == subProtocol)
            return &tables[i];
    return nullptr;
}

int initVESOProtocolAgentFromTable(veso_protocol_agent* agent, const veso_protocol_table* table, void* context)
{
    if (agent == nullptr || table == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The sub-protocol agent gets no header converters and no room for levels below it;
    // networkOrder goes only to the root, in initVESOProtocolTreeFromTables.
    veso_protoagt_initarg arg = {table->subProtocol, 0, table->commandCapacity, context, 0};
    if (initVESOProtocolAgent(agent, &arg) != 0)
        return -1;
    int result = 0;
    // A failed add leaves a nonzero bit in result that later successes cannot clear. The agent
    // stays initialised even then, so the caller has to destroy it.
    for (int i = 0; i < table->count; i++)
        result |= addVESOProtocolAgentCommand(agent, &table->rows[i]);
    return result;
}

int initVESOProtocolTreeFromTables(veso_protocol_agent* root, uint8_t protocolId, int subProtocolCapacity,
                                   uint8_t networkOrder, const veso_protocol_table* tables, int count,
                                   void* context)
{
    if (root == nullptr || tables == nullptr || count <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_protoagt_initarg rootArg = {protocolId, subProtocolCapacity, 0, context, networkOrder};
    if (initVESOProtocolAgent(root, &rootArg) != 0)
        return -1;
    for (int i = 0; i < count; i++) {
        // Zeroed because the failure branch destroys sub even when its init was refused early, and
        // would otherwise read indeterminate fields.
        veso_protocol_agent sub = {};
        if (initVESOProtocolAgentFromTable(&sub, &tables[i], context) != 0 ||
            addVESOProtocolAgentSubProtocol(root, &sub) != 0) {
            // Not added, so the root does not free it.
            destroyVESOProtocolAgent(&sub);
            destroyVESOProtocolAgent(root);
            return -1;
        }
    }
    return 0;
}

veso_protocol_agent* findVESOProtocolRootOfRow(veso_protocol_command* row, uint8_t protocolId)
{
    if (row == nullptr || row->owner == nullptr)
        return nullptr;
    veso_protocol_agent* owner = row->owner;
    veso_protocol_agent* parent = owner->parent;
    if (parent == nullptr || parent->id != protocolId)
        return nullptr;
    // Membership is checked by id and code, not by address; the cast undoes the sign extension of
    // the stored code.
    if (!hasSubProtocol(parent, owner->id) || !hasProtocolCommand(owner, (int16_t)row->code))
        return nullptr;
    return parent;
}

int setVESOProtocolTableDefaultActions(const veso_protocol_table* table, int count,
                                       const veso_protocmd_action* list)
{
    if (table == nullptr || list == nullptr || count <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    for (int i = 0; i < count; i++) {
        // Row codes are sign-extended, so a listed 0xFFFF must become -1 here to equal a row whose
        // code is -1.
        const int16_t code = (int16_t)(list[i].code & 0xFFFF);
        veso_protocol_command* row = nullptr;
        // Stops at the first row of that code; a duplicate further down keeps its old default
        // action.
        for (int r = 0; r < table->count && row == nullptr; r++)
            if (table->rows[r].code == code)
                row = &table->rows[r];
        if (row == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        row->defaultAction = list[i].action;
    }
    return 0;
}
