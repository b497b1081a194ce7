// The client library's transport: the abstract interface the connection
// protocol reads and writes through, and its TCP form, which owns one IPv4
// stream socket. Opening and closing take the socket lock, but the wait for
// the peer's answer to a connect holds none, so that a wake can end it;
// each write takes the write lock, so that one message's bytes never mix
// with another's.
#pragma once

#include "CSMutex.h"
#include "RawMessage.h"

#include <cstdint>
#include <string>

namespace com_zir {

class CSCommsInterface {
public:
    virtual ~CSCommsInterface() = default;
    // Appends up to count bytes: the number received, 0 when the peer
    // closed, -2 on a receive time-out with nothing received, -1 otherwise.
    virtual int readMessage(int count, RawMessage& message) = 0;
    // The number of bytes written, or -1.
    virtual int writeMessage(const RawMessage& message) = 0;
    virtual void close() = 0;
    // The address in network byte order, the port in host order.
    virtual bool openConnection(uint32_t address, uint16_t port) = 0;
    // Ends a read that waits on the connection at once, without closing it;
    // a transport whose connect can wait ends that too.
    virtual void wake() = 0;
};

class CSCommsInterfaceTCP : public CSCommsInterface {
public:
    struct Options {
        uint8_t quiet;             // kept, never consulted
        int32_t receiveBufferSize; // 0: the system default
        int32_t sendBufferSize;    // 0: the system default
    };

    explicit CSCommsInterfaceTCP(const Options& options) : mOptions(options) {}
    ~CSCommsInterfaceTCP() override;

    void setOptions(const Options& options);
    // The options of the next connect, and an earlier wake forgotten: a wake
    // from here on ends that connect at once, even one that comes before
    // its socket exists. A connect that no prepare precedes fails once
    // after a wake.
    void prepareConnection(const Options& options);
    int readMessage(int count, RawMessage& message) override;
    int writeMessage(const RawMessage& message) override;
    void close() override;
    bool openConnection(uint32_t address, uint16_t port) override;
    bool openConnection(const std::string& address, uint16_t port);
    void wake() override;

    static uint32_t convertIPAddressToOctet(const std::string& text);
    static std::string convertIPOctetToAddress(uint32_t address);

private:
    void closeSocket();
    // Creates the socket and starts its connect without waiting; the
    // descriptor, or -1.
    int openSocket(uint32_t address, uint16_t port);

    int mSocket = -1;
    Options mOptions;
    bool mWoken = false; // under the socket lock
    CSMutex mSocketLock;
    CSMutex mWriteLock;
};

} // namespace com_zir
