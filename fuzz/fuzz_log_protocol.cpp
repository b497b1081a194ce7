// Fuzz target: log messages as the log engine receives them: the log tree
// with its six sub-protocols and their decoders, built once, the
// drug-administered decoder standing in for drug row 1, which otherwise
// ignores its messages. The input is a mode byte and a message
// (FuzzProtocol.h). An embedded log that its decoder accepted is rebuilt
// with restoreEmbeddedLogMessage and the result translated once more,
// without a further round for an embedded log inside it.
#include "FuzzProtocol.h"
#include "VESOApplicationProtocol.h"
#include "VESOLogCtrlMessages.h"
#include "VESOLogPatientMessages.h"

#include <cstring>

using namespace com_zir::logengine;

namespace {

veso_protocol_agent tree;
bool nested = false;

// The decoder left the payload in host order: {identification block; time
// stamp; core header; count; n; n bytes of body}, every length checked.
int rebuildEmbedded(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    if (nested)
        return 0;
    const char* p = message->buffer;
    const int identLength = appGetInt32(p);
    const int bodyAt = identLength + VESO_LOG_TIMESTAMP_SIZE + VESO_LOG_CORE_HEADER_SIZE + 8;
    const int n = appGetInt32(p + bodyAt - 4);
    log_msg_temp core = {};
    core.ident = p;
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    if (n > (int)buffer.size())
        return 0;
    std::memcpy(buffer.data(), p + bodyAt, (size_t)n);
    int size = (int)buffer.size();
    if (restoreEmbeddedLogMessage(nullptr, 0, &core, buffer.data(), n, &size) < 0)
        return 0;
    nested = true;
    std::vector<char> rebuilt = exactBlock((const uint8_t*)buffer.data(), (size_t)size);
    proto_msg_txrxarg arg = {};
    arg.buffer = rebuilt.data();
    arg.length = size;
    translateProtocolAgent(&tree, &arg, 0);
    nested = false;
    return 0;
}

int buildTree()
{
    if (initVESOLogProtocolAgent(&tree, nullptr) == -1)
        return -1;
    veso_protocol_agent* drug = getProtocolAgentSubProtocol(&tree, VESO_LOG_SUBPROTOCOL_DRUG);
    veso_protocol_agent* user = getProtocolAgentSubProtocol(&tree, VESO_LOG_SUBPROTOCOL_USER);
    veso_protocol_command* administered = getProtocolAgentCommand(drug, VESO_LOG_DRUG_ADMINISTERED);
    veso_protocol_command* embedded = getProtocolAgentCommand(user, VESO_LOG_USER_EMBEDDEDLOG);
    if (administered == nullptr || embedded == nullptr)
        return -1;
    administered->decoder = m_r_log_drug;
    embedded->overrideAction = rebuildEmbedded;
    return 0;
}

} // namespace

VESO_FUZZ_PROTOCOL_TARGET(buildTree, &tree)
