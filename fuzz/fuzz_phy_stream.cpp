// Fuzz target: the TCP stream reader and the frame checks of the physical
// layer. The input is what a peer writes on a connection: byte 0 says how
// the transport hands it out (bits 0-5: the most bytes one read returns,
// 0 for no limit; bit 6: every other read fails as a receive time-out
// does, and at its end the stream stalls instead of closing; bit 7: the
// path passes the peer's address, which adds it to the in-process form),
// the rest is the byte stream. One path of a layer that is never started,
// made once, reads it through recvFromCommunicationPath until the stream
// ends or the reader closes it.
#include "FuzzSupport.h"
#include "VESOPhy.h"
#include "VESOPhyState.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

namespace {

struct Stream {
    const uint8_t* data;
    size_t size;
    size_t at;
    size_t chunk; // 0: no limit
    bool stalls;
    bool failedLast;
};
Stream stream;

// The path's transport: hands out the stream, 0 at its end as a closed
// connection does; a stalling stream fails every other read with EAGAIN,
// and every read at its end.
int recvFromStream(commu_path*, vesocompathtxrxarg* arg)
{
    if (stream.stalls && (!stream.failedLast || stream.at == stream.size)) {
        stream.failedLast = true;
        errno = EAGAIN;
        return -1;
    }
    stream.failedLast = false;
    size_t n = stream.size - stream.at;
    if (arg->length >= 0 && n > (size_t)arg->length)
        n = (size_t)arg->length;
    if (stream.chunk != 0 && n > stream.chunk)
        n = stream.chunk;
    std::memcpy(arg->buffer, stream.data + stream.at, n);
    stream.at += n;
    return (int)n;
}

vesophy phy;
int pathId = -1;

int setUp()
{
    if (initVESOPhy(&phy) != 0)
        return -1;
    commu_path record;
    std::memset(&record, 0, sizeof(record));
    record.identity.socket = -1;
    pathId = addCommunicationPath(&phy, -1, &record);
    commu_path* p = getCommunicationPath(&phy, pathId);
    if (p == nullptr)
        return -1;
    p->recv = recvFromStream;
    p->recvmsg = recvMsgTCPCommunicationPath;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    return setUp();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    stream = {data + 1, size - 1, 0, (size_t)(data[0] & 0x3F), (data[0] & 0x40) != 0, false};
    struct sockaddr_in peer;
    std::memset(&peer, 0, sizeof(peer));
    peer.sin_family = AF_INET;
    peer.sin_port = htons(40000);
    peer.sin_addr.s_addr = htonl(0x7F000001);
    commu_path* p = getCommunicationPath(&phy, pathId);
    pathRunningOf(p).store(1);
    // Each pass reads one frame; a refused frame is dropped and the reader
    // goes on, a closed or refused stream ends the connection, and so do
    // two passes in a row that read nothing.
    int idle = 0;
    while (stream.at < stream.size && idle < 2) {
        pathStateOf(p).store(VESO_PATH_OPEN);
        std::vector<char> buffer(VESOPHY_BUFFER_SIZE);
        vesocompathtxrxarg arg = {(data[0] & 0x80) != 0 ? &peer : nullptr, buffer.data(), (int32_t)buffer.size()};
        const size_t before = stream.at;
        if (recvFromCommunicationPath(&phy, pathId, &arg) == 0)
            break;
        idle = stream.at == before ? idle + 1 : 0;
    }
    return 0;
}
