// An instructor application's connection to a running Pelorin, written the
// way the client library writes it: frames with a 32-byte big-endian header
// built from the library's own byte messages (RawMessage), a flow request
// for the application service, and application messages whose words are
// big-endian. Unlike the library it hands every received message to the
// test, so that replies can be checked against their layouts. Every read
// has a deadline. A client that stays longer than a flow's life keeps its
// flow alive as the library does.
//
// DeskClient speaks to the information desk the same way over UDP: one
// framed application message a datagram, and one back.
#pragma once

#include "RawMessage.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class WireClient {
public:
    WireClient() = default;
    ~WireClient();
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    // Connects to address:port (dotted IPv4), from the source address when
    // one is given (another loopback address stands for another host);
    // false with the reason.
    bool connect(const std::string& address, uint16_t port, std::string& error, const std::string& source = "");
    // Whether the server ends the connection within the time; whatever
    // comes meanwhile is read and dropped.
    bool endedByServer(double seconds);
    // Asks for the application service's flow; the confirm's words, empty
    // when none came in time.
    std::vector<uint32_t> requestFlow(double seconds = 10);
    // That request count times over in one write, answered by nothing yet.
    bool sendFlowRequests(size_t count);
    // The flow each confirm that comes within the time names (its third
    // word), until count of them came.
    std::vector<uint32_t> confirmedFlows(size_t count, double seconds = 10);
    // Subscribes to every event of every patient.
    bool watchAllEvents();
    // An application message: protocol 1, the sub-protocol and command,
    // then the words and after them the bytes.
    bool send(uint8_t subProtocol, uint16_t command, const std::vector<uint32_t>& words,
              const std::string& bytes = "");
    // The same with another protocol's id in the header.
    bool sendProtocol(uint8_t protocol, uint8_t subProtocol, uint16_t command, const std::vector<uint32_t>& words,
                      const std::string& bytes = "");
    // The next data message whose command is the one given (others are
    // passed over, their commands appended to passedOver when given), with
    // its 12-byte header; empty when none came in time.
    com_zir::RawMessage receive(uint16_t command, double seconds = 10, std::vector<uint16_t>* passedOver = nullptr);
    // The next data message of that protocol (header byte 0), whatever its
    // command; empty when none came in time.
    com_zir::RawMessage receiveProtocol(uint8_t protocol, double seconds = 10);
    // From now on the messages of that protocol that receive(command)
    // passes over are kept, and receiveProtocol gives them first, in the
    // order they came: a stream of them (a log subscriber's) loses none to
    // a wait for a reply.
    void keepPassedOver(uint8_t protocol);
    // Sends the flow's alive message every 3 seconds from a thread of its
    // own until the client is closed.
    void keepAlive();
    // The frame of the same message cut short after its first keep bytes
    // (header included), as a client killed while writing it leaves it.
    bool sendCut(uint8_t subProtocol, uint16_t command, const std::vector<uint32_t>& words, size_t keep);
    void close();
    // Closes with a reset instead of an orderly end (no linger).
    void reset();

private:
    bool sendFrame(const com_zir::RawMessage& message);
    bool sendBytes(const unsigned char* bytes, size_t size);
    // One whole frame's payload and its type; false when none came in time.
    bool readFrame(com_zir::RawMessage& payload, uint32_t& type, double seconds);
    bool readExactly(unsigned char* into, size_t n, double seconds);

    int mFd = -1;
    int mKeptProtocol = -1; // the protocol whose passed-over messages are kept, -1 for none
    std::deque<com_zir::RawMessage> mKept;
    std::mutex mSending; // one frame at a time: the keeper sends beside the test
    std::mutex mKeeping;
    std::condition_variable mKeeperWake;
    bool mKeep = false;
    std::thread mKeeper;
    size_t mCutAt = SIZE_MAX; // the bytes of the next frame that are sent (a client without its keeper)
};

class DeskClient {
public:
    // A UDP socket on a free loopback port.
    DeskClient();
    ~DeskClient();
    DeskClient(const DeskClient&) = delete;
    DeskClient& operator=(const DeskClient&) = delete;

    // One application message (protocol 1) in one datagram to address:port.
    bool send(const std::string& address, uint16_t port, uint8_t subProtocol, uint16_t command,
              const std::vector<uint32_t>& words);
    // The application message of the next whole datagram, empty when none
    // came in time.
    com_zir::RawMessage receive(double seconds);

private:
    static constexpr size_t kMaxDatagram = 65536;
    int mFd = -1;
};
