// Fuzz target: the client library's decoders of received messages, with
// the handshake, the tables they change and the republications they cause.
// The input is a run of messages, each a big-endian 16-bit length, a kind
// byte (bit 0: a flow-control message, otherwise a data message) and that
// many bytes (fewer at the input's end). One client, made once, starts each
// input connected, with inputs of every type and an output registered, and
// is closed again at its end, which forgets its tables.
#include "AppProtocol.h"

namespace {

// Takes every write; nothing is ever read, as no main thread runs.
class NullTransport : public com_zir::CSCommsInterface {
public:
    int readMessage(int, com_zir::RawMessage&) override { return -2; }
    int writeMessage(const com_zir::RawMessage& message) override { return (int)message.size(); }
    void close() override {}
    bool openConnection(uint32_t, uint16_t) override { return true; }
    void wake() override {}
};

class MessageClient : public com_zir::AppProtocol {
public:
    MessageClient() : AppProtocol(OPTION_QUIET) {}
    void run(const uint8_t* data, size_t size)
    {
        using com_zir::CSClient;
        refreshActiveSces();
        setState(CSClient::CONNECTED);
        const CSClient::InputDef inputs[] = {
            {"HR", CSClient::TYPE_FLOAT, 2}, {"N", CSClient::TYPE_INTEGER, 1}, {"W", 3, 3}};
        registerInputParameters(inputs, 3);
        const CSClient::OutputDef outputs[] = {{"OUT", CSClient::TYPE_FLOAT}, {"I", CSClient::TYPE_INTEGER}};
        registerOutputParameters(outputs, 2);
        for (size_t at = 0; at + 3 <= size;) {
            const size_t length = std::min((size_t)(data[at] << 8 | data[at + 1]), size - at - 3);
            const bool flow = (data[at + 2] & 1) != 0;
            com_zir::RawMessage m(data + at + 3, length,
                                  flow ? com_zir::RawMessage::FLOW_CONTROL : com_zir::RawMessage::DATA);
            handleReceivedMessage(m);
            at += 3 + length;
        }
        setState(CSClient::CLOSING);
        setState(CSClient::CLOSED);
    }
};

MessageClient* client = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    client = new MessageClient;
    return client->changeCommsInterface(new NullTransport) ? 0 : -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    client->run(data, size);
    return 0;
}
