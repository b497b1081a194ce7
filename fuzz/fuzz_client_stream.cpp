// Fuzz target: the client library's receive framing. The input is what a
// server writes on the client's connection: byte 0 says how the transport
// hands it out (bits 0-5: the most bytes one read returns, 0 for no limit;
// bit 6: every other read times out, and at its end the stream stalls
// instead of closing, until the user closes the client after three stalled
// reads), the rest is the byte stream. One client, made once, reads it
// frame by frame until the connection closes.
#include "AppProtocol.h"

#include <cstring>

namespace {

class StreamTransport : public com_zir::CSCommsInterface {
public:
    int readMessage(int count, com_zir::RawMessage& message) override
    {
        const bool atEnd = at == size;
        if (stalls && (atEnd || !timedOutLast)) {
            timedOutLast = true;
            if (atEnd && ++stalled == 3)
                owner->forceCloseConnection();
            return -2;
        }
        timedOutLast = false;
        if (atEnd)
            return 0;
        size_t n = std::min(size - at, (size_t)count);
        if (chunk != 0 && n > chunk)
            n = chunk;
        message.insert(message.end(), data + at, data + at + n);
        at += n;
        return (int)n;
    }
    int writeMessage(const com_zir::RawMessage& message) override { return (int)message.size(); }
    void close() override {}
    bool openConnection(uint32_t, uint16_t) override { return true; }
    void wake() override {}

    com_zir::CSClientProtocol* owner = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0, at = 0, chunk = 0;
    bool stalls = false, timedOutLast = false;
    int stalled = 0;
};

class StreamClient : public com_zir::AppProtocol {
public:
    StreamClient() : AppProtocol(OPTION_QUIET) {}
    void handleReceivedMessage(com_zir::RawMessage& message) override
    {
        // Touch every byte, so that a message longer than its frame shows.
        for (unsigned char b : message)
            checksum += b;
        if (message.size() > MAX_FRAME_SIZE - FRAME_HEADER_SIZE)
            __builtin_trap();
    }
    // Connected and ready without a main thread; closed again at the end.
    void run(StreamTransport& t)
    {
        setState(com_zir::CSClient::CONNECTED);
        for (int steps = 0; steps < 100000 && connected(); steps++) {
            const size_t before = t.at;
            receiveMessage();
            if (t.at == before && !t.stalls && connected())
                break;
        }
        setState(com_zir::CSClient::CLOSING);
        setState(com_zir::CSClient::CLOSED);
    }
    bool connected() const
    {
        return getState() == com_zir::CSClient::CONNECTED || getState() == com_zir::CSClient::READY;
    }
    unsigned checksum = 0;
};

StreamTransport* transport = nullptr;
StreamClient* client = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    client = new StreamClient;
    transport = new StreamTransport;
    transport->owner = client;
    return client->changeCommsInterface(transport) ? 0 : -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    transport->data = data + 1;
    transport->size = size - 1;
    transport->at = 0;
    transport->chunk = data[0] & 0x3F;
    transport->stalls = (data[0] & 0x40) != 0;
    transport->timedOutLast = false;
    transport->stalled = 0;
    client->run(*transport);
    return 0;
}
