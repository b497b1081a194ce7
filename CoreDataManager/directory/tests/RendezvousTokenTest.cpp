// The directory's rendezvous tokens: a request's token meets the flipped
// reply even when the reply comes before the wait, a short reader gets
// nothing, a reply through another link is not stored, and every operation
// refuses a negative requester or token id.
#include "CaptureLog.h"
#include "VESOCoreDataGeneralService.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

// Exercises the token calls in the order a requester and its neighbour would use them: acquire,
// store the reply, signal, wait, read, release. The fixture gives each test a fresh service, and
// its reply helper plays the neighbour by flipping a request address and storing bytes under the
// resulting service and token. Everything runs on one thread, so a wait can succeed only if its
// signal came earlier.
constexpr int kHandle = 0x02000001;
constexpr int32_t kLink = 0x09000001;

struct RendezvousTokens : ::testing::Test {
    veso_core_general_service service{};

    void SetUp() override
    {
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        ASSERT_EQ(initVESOCoreDataGeneralService(&service, &arg), 0);
    }
    void TearDown() override { EXPECT_EQ(deleteVESOCoreDataGeneralService(&service), 0); }

    int32_t timeoutOf(int id)
    {
        // Reads the token record straight from the resource table, as the time-out is checked
        // there; id must be a token that is currently held.
        return ((xservice_token*)getVESOResource(&service.tokens.tokens, id))->timeout;
    }

    // The neighbour's reply to a request addressed from {handle, -1, id}:
    // the address flipped, arriving through link.
    int reply(int id, std::vector<char>& bytes, int32_t link)
    {
        const interservice_msgaddr request = {kHandle, -1, id, 0x02000000, -1, -1};
        proto_msg_txrxarg arg = {};
        arg.buffer = bytes.data();
        arg.length = (int32_t)bytes.size();
        flipXServiceMessageAddress(&arg.address, &request);
        // Set after the flip, so the link checked against the token's own is the one the test
        // passes in.
        arg.address.dst_link = link;
        return setCoreServiceXTokenMessage(&service, arg.address.dst_service, arg.address.dst_token, &arg);
    }
};

TEST_F(RendezvousTokens, AReplyStoredBeforeTheWaitIsReceived)
{
    const int id = acquireCoreServiceXToken(&service, kHandle, 0, kLink);
    ASSERT_GE(id, 0);
    // A time-out of 0 selects the default, 6000000; a positive one such as 20000 is kept as given.
    EXPECT_EQ(timeoutOf(id), 6000000);

    std::vector<char> answer(500, 'r');
    ASSERT_EQ(reply(id, answer, kLink), 500);
    // The signal comes first and is remembered by the token, so the wait that follows returns 0 at
    // once.
    EXPECT_EQ(signalCoreServiceXToken(&service, kHandle, id), 0);
    EXPECT_EQ(waitCoreServiceXToken(&service, kHandle, id), 0);

    char small[100];
    proto_msg_txrxarg reader = {};
    reader.buffer = small;
    reader.length = sizeof(small);
    // 500 bytes do not fit in 100. The refusal leaves the reader's buffer pointer alone and the
    // message in the token, so the larger read below still gets it.
    EXPECT_EQ(getCoreServiceXTokenMessage(&service, kHandle, id, &reader), -1);
    EXPECT_EQ(reader.buffer, small);

    char room[600];
    // The length is the room on the way in and the message size on the way out: 600 becomes 500.
    reader.length = sizeof(room);
    reader.buffer = room;
    ASSERT_EQ(getCoreServiceXTokenMessage(&service, kHandle, id, &reader), 500);
    EXPECT_EQ(std::vector<char>(reader.buffer, reader.buffer + reader.length), answer);
    EXPECT_EQ(reader.address.dst_service, kHandle);
    EXPECT_EQ(reader.address.dst_token, id);
    EXPECT_EQ(releaseCoreServiceXToken(&service, kHandle, id), 0);
    // Once released, the id no longer names a token of this requester, so a late signal is
    // refused.
    EXPECT_EQ(signalCoreServiceXToken(&service, kHandle, id), -1);
}

TEST_F(RendezvousTokens, AReplyThroughAnotherLinkOrTooLongIsNotStoredAndTheWaitTimesOut)
{
    const int id = acquireCoreServiceXToken(&service, kHandle, 20000, kLink);
    ASSERT_GE(id, 0);
    EXPECT_EQ(timeoutOf(id), 20000);
    // The second reply is one byte over the message buffer, the smallest size that must be
    // refused.
    std::vector<char> answer(64, 'r'), huge(VESO_PROTOCOL_MESSAGE_BUFFER + 1, 'h');
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(reply(id, answer, 0x09000002), -1);
        EXPECT_EQ(reply(id, huge, kLink), -1);
    });
    // Neither refused reply counts as a signal, so the wait runs its full time-out. The token
    // stays held after that and still has to be released.
    EXPECT_EQ(waitCoreServiceXToken(&service, kHandle, id), ETIMEDOUT);
    EXPECT_EQ(releaseCoreServiceXToken(&service, kHandle, id), 0);
}

TEST_F(RendezvousTokens, NegativeRequesterOrTokenAndNullArgumentsAreRefused)
{
    const int id = acquireCoreServiceXToken(&service, kHandle, 0, kLink);
    ASSERT_GE(id, 0);
    char bytes[16] = {};
    proto_msg_txrxarg arg = {};
    arg.buffer = bytes;
    arg.length = sizeof(bytes);
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(acquireCoreServiceXToken(&service, -1, 0, kLink), -1);
        EXPECT_EQ(releaseCoreServiceXToken(&service, -1, id), -1);
        EXPECT_EQ(setCoreServiceXTokenMessage(&service, -1, id, &arg), -1);
        EXPECT_EQ(getCoreServiceXTokenMessage(&service, -1, id, &arg), -1);
        EXPECT_EQ(signalCoreServiceXToken(&service, -1, id), -1);
        EXPECT_EQ(waitCoreServiceXToken(&service, -1, id), -1);
        EXPECT_EQ(releaseCoreServiceXToken(&service, kHandle, -1), -1);
        EXPECT_EQ(setCoreServiceXTokenMessage(&service, kHandle, id, nullptr), -1);
        EXPECT_EQ(acquireCoreServiceXToken(nullptr, kHandle, 0, kLink), -1);
    });
    // Nine refused calls, one warning for each.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 9u);
    // The token can still be released, so the refused releases above did not free it.
    EXPECT_EQ(releaseCoreServiceXToken(&service, kHandle, id), 0);
}

} // namespace
