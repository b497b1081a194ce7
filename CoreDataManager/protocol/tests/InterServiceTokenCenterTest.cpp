// The token center: a reply wakes the requester that waits on its token, a
// reply that comes before the wait is kept, a wait ends at its time-out,
// replies from another link or for a token that does not wait are refused,
// stored replies are bounded, and many requests run at once.
#include "CaptureLog.h"
#include "VESOInterServiceTokenCenter.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kLink = 0x09000001;
constexpr int32_t kOtherLink = 0x09000002;
constexpr int kLongWaitUs = 20 * 1000 * 1000; // a missed reply would show as this wait running out

// A reply as it reaches the reply handler: address flipped, dst_link
// stamped by the link it came through.
struct Reply {
    // arg.buffer points into this object's own body, so a Reply must stay alive while its arg is
    // in use, and a copy would still point at the bytes of the original.
    explicit Reply(int token, int32_t link, std::vector<char> bytes = {'o', 'k'}) : body(std::move(bytes))
    {
        arg.buffer = body.data();
        arg.length = (int32_t)body.size();
        arg.address = {0x01000000, 0x09000007, -1, 0x02000005, link, token};
    }
    std::vector<char> body;
    proto_msg_txrxarg arg = {};
};

// Stores first and signals only when the store succeeded, so a woken requester finds its message
// in place. Gives back the number of bytes stored, or a negative value for a refused reply, which
// wakes nobody.
int answer(xservice_token_center* c, int token, int32_t link, std::vector<char> bytes = {'o', 'k'})
{
    Reply r(token, link, std::move(bytes));
    // r ends with this function while the tests collect the bytes later, so the helper relies on
    // the center keeping its own copy.
    const int stored = setVESOXServiceTokenMessage(c, token, &r.arg);
    if (stored >= 0)
        signalVESOXServiceToken(c, token);
    return stored;
}

std::string collected(xservice_token_center* c, int token)
{
    // Room for the largest message that can be stored, so a refusal here is never for lack of
    // space.
    std::vector<char> room(VESO_PROTOCOL_MESSAGE_BUFFER);
    proto_msg_txrxarg m = {};
    m.buffer = room.data();
    m.length = (int32_t)room.size();
    if (getVESOXServiceTokenMessage(c, token, &m) < 0)
        return "<none>";
    // Reads through m.buffer and not room, because a successful get points m.buffer at the token's
    // own storage.
    return std::string(m.buffer, (size_t)m.length);
}

class TokenCenter : public ::testing::Test {
protected:
    // The capacity of -1 selects the default, which the capacity test finds to be eight tokens.
    void SetUp() override { ASSERT_EQ(initVESOXServiceTokenCenter(&center, -1), 0); }
    void TearDown() override { EXPECT_EQ(destroyVESOXServiceTokenCenter(&center), 0); }
    xservice_token_center center;
};

TEST_F(TokenCenter, HandsOutItsCapacityAndTakesReleasedTokensBack)
{
    std::vector<int> ids;
    for (int i = 0; i < 8; i++) {
        // The first token asks for a time-out of -5, which must become the default; the others ask
        // for 1000 + i, so ids[3] keeps 1003.
        const int id = acquireVESOXServiceToken(&center, i == 0 ? -5 : 1000 + i, kLink);
        ASSERT_GE(id, 0);
        ids.push_back(id);
    }
    // All eight tokens are held, so a ninth request is refused and the table does not grow.
    EXPECT_EQ(acquireVESOXServiceToken(&center, 0, kLink), -1);
    // A token's id is also its index in this table, which is how the fields of a given token are
    // read below.
    auto* tokens = (xservice_token*)getAllVESOResource(&center.tokens);
    EXPECT_EQ(tokens[ids[0]].timeout, VESO_XSERVICE_TOKEN_DEFAULT_TIMEOUT_US);
    EXPECT_EQ(tokens[ids[3]].timeout, 1003);

    EXPECT_EQ(releaseVESOXServiceToken(&center, ids[3]), 0);
    EXPECT_EQ(tokens[ids[3]].id, -1);
    EXPECT_EQ(tokens[ids[3]].timeout, -1);
    EXPECT_EQ(tokens[ids[3]].address.dst_token, -1);
    // The released token is the one free entry, so the same id must come back.
    EXPECT_EQ(acquireVESOXServiceToken(&center, 0, kLink), ids[3]);

    // An id outside the table, a negative id and a missing link are each logged once, hence the
    // count of three.
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(releaseVESOXServiceToken(&center, ids[3] + 100), -1);
        EXPECT_EQ(releaseVESOXServiceToken(&center, -1), -1);
        EXPECT_EQ(acquireVESOXServiceToken(&center, 0, -1), -1); // a request goes out on some link
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 3u);
}

// Whether the thread tid of this process sleeps, as the kernel tells.
bool sleeping(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may hold a ')' itself, so the search runs from
    // the end; the state letter follows one space later. An unreadable file gives empty text and
    // counts as not sleeping.
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

TEST_F(TokenCenter, AReplyWakesTheWaitingRequester)
{
    const int id = acquireVESOXServiceToken(&center, kLongWaitUs, kLink);
    ASSERT_GE(id, 0);
    // Zero means that the requester has not started yet. waited needs no atomic, as it is read
    // only after the join.
    std::atomic<pid_t> waiter{0};
    int waited = -1;
    std::thread requester([&] {
        waiter = (pid_t)syscall(SYS_gettid);
        waited = waitVESOXServiceToken(&center, id);
    });
    // Answer once the requester sleeps in its wait (or after a bound; an
    // earlier reply is kept and ends the wait all the same).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((waiter == 0 || !sleeping(waiter)) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_EQ(answer(&center, id, kLink, {'p', 'o', 'n', 'g'}), 4);
    requester.join();
    EXPECT_EQ(waited, 0);
    // Woken by the signal, long before the wait would have run out.
    EXPECT_LT(std::chrono::steady_clock::now() - answered, std::chrono::seconds(10));
    EXPECT_EQ(collected(&center, id), "pong");
}

TEST_F(TokenCenter, AReplyBeforeTheWaitIsKept)
{
    const int id = acquireVESOXServiceToken(&center, kLongWaitUs, kLink);
    ASSERT_GE(id, 0);
    // The signal is sent while nobody waits and is lost, so the wait below must look at the stored
    // reply before it sleeps; otherwise it would last the full 20 seconds.
    ASSERT_EQ(answer(&center, id, kLink), 2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitVESOXServiceToken(&center, id), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(collected(&center, id), "ok");
}

TEST_F(TokenCenter, AWaitEndsAtItsTimeOutAndALateReplyIsRefused)
{
    // 30000 microseconds are 30 ms; the check below accepts 29 to leave a millisecond of slack.
    const int id = acquireVESOXServiceToken(&center, 30000, kLink);
    ASSERT_GE(id, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitVESOXServiceToken(&center, id), ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
    CapturedLog log = captureLog([&] { EXPECT_EQ(answer(&center, id, kLink), -1); });
    EXPECT_EQ(countOf(log.err, "no longer waits"), 1u);
    // The time-out stays with the token: a second wait reports it again, and the refused late
    // reply has left no bytes behind.
    EXPECT_EQ(waitVESOXServiceToken(&center, id), ETIMEDOUT);
    EXPECT_EQ(collected(&center, id), "");
}

TEST_F(TokenCenter, RefusesRepliesForAnotherLinkOrATokenThatDoesNotWait)
{
    const int waiting = acquireVESOXServiceToken(&center, kLongWaitUs, kLink);
    const int answered = acquireVESOXServiceToken(&center, kLongWaitUs, kLink);
    const int released = acquireVESOXServiceToken(&center, kLongWaitUs, kLink);
    // From here the three tokens differ in state: one open, one already holding "first", one given
    // back.
    ASSERT_EQ(answer(&center, answered, kLink, {'f', 'i', 'r', 's', 't'}), 5);
    ASSERT_EQ(releaseVESOXServiceToken(&center, released), 0);

    // Token 7 lies inside the table of eight but is taken to be none of the three acquired above;
    // 1000 lies outside it.
    struct Case {
        const char* what;
        int token;
        int32_t link;
    } cases[] = {
        {"another link", waiting, kOtherLink},
        {"no link", waiting, -1},
        {"already answered", answered, kLink},
        {"released", released, kLink},
        {"never acquired", 7, kLink},
        {"beyond the table", 1000, kLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        captureLog([&] { EXPECT_EQ(answer(&center, c.token, c.link), -1); });
    }
    // The second reply to this token was refused, so it has not overwritten the first.
    EXPECT_EQ(collected(&center, answered), "first");
    // The refused replies left the waiting token waiting for its own.
    EXPECT_EQ(collected(&center, waiting), "");
    EXPECT_EQ(answer(&center, waiting, kLink), 2);
    EXPECT_EQ(waitVESOXServiceToken(&center, waiting), 0);
}

TEST_F(TokenCenter, StoresRepliesUpToTheBufferAndHandsThemOutInPlace)
{
    const int id = acquireVESOXServiceToken(&center, 0, kLink);
    // One byte more than the buffer is refused, and the token stays open for the 200-byte reply
    // that follows.
    EXPECT_EQ(answer(&center, id, kLink, std::vector<char>(VESO_PROTOCOL_MESSAGE_BUFFER + 1, 'x')), -1);

    sockaddr_in from = {};
    from.sin_family = AF_INET;
    from.sin_port = htons(4711);
    Reply r(id, kLink, std::vector<char>(200, 'y'));
    r.arg.peer = &from;
    ASSERT_EQ(setVESOXServiceTokenMessage(&center, id, &r.arg), 200);

    char room[200];
    sockaddr_in peer = {};
    proto_msg_txrxarg m = {};
    m.peer = &peer;
    m.buffer = room;
    m.length = 100;
    // 100 bytes of room cannot take a reply of 200, and the refusal leaves the caller's buffer
    // pointer alone.
    EXPECT_EQ(getVESOXServiceTokenMessage(&center, id, &m), -1);
    EXPECT_EQ(m.buffer, room);
    m.length = 200;
    EXPECT_EQ(getVESOXServiceTokenMessage(&center, id, &m), 200);
    auto* token = (xservice_token*)getVESOResource(&center.tokens, id);
    // On success the pointer is changed to the token's storage, so a caller must read m.buffer and
    // not the array it passed in.
    EXPECT_EQ(m.buffer, token->message);
    EXPECT_EQ(peer.sin_port, htons(4711));
    EXPECT_EQ(m.address.dst_token, id);
    EXPECT_EQ(m.address.dst_link, kLink);

    const int full = acquireVESOXServiceToken(&center, 0, kLink);
    EXPECT_EQ(answer(&center, full, kLink, std::vector<char>(VESO_PROTOCOL_MESSAGE_BUFFER, 'z')),
              VESO_PROTOCOL_MESSAGE_BUFFER);
}

// Requesters on four links send through one responder, which answers each
// request on its link after a forged reply from the wrong link; every
// requester must get its own reply and only that.
TEST_F(TokenCenter, ConcurrentRequestsEachGetTheirOwnReply)
{
    constexpr int kRequesters = 4;
    constexpr int kRounds = 200;
    struct Request {
        int token;
        int32_t link;
    };
    std::mutex m;
    std::condition_variable cv;
    std::deque<Request> queue;
    bool done = false;
    std::atomic<int> forgedAccepted{0};

    std::atomic<int> failures{0};
    // Every forged reply is refused with a warning; one capture keeps them
    // off the test's output.
    CapturedLog log = captureLog([&] {
        std::thread responder([&] {
            for (;;) {
                std::unique_lock<std::mutex> lock(m);
                // A wake with done set still handles queued requests first; the thread leaves only
                // when the queue is empty.
                cv.wait(lock, [&] { return done || !queue.empty(); });
                if (queue.empty())
                    return;
                Request r = queue.front();
                queue.pop_front();
                // Answers are made without the queue's lock, so requesters can go on queueing
                // meanwhile.
                lock.unlock();
                // The links are 0x09000000 to 0x09000003, so flipping 0x10 gives a link that no
                // requester uses. Were this reply accepted, the true one would be refused as a
                // second answer.
                if (answer(&center, r.token, r.link ^ 0x10, {'f'}) >= 0)
                    forgedAccepted++;
                const std::string body = std::to_string(r.link) + "/" + std::to_string(r.token);
                answer(&center, r.token, r.link, std::vector<char>(body.begin(), body.end()));
            }
        });

        std::vector<std::thread> requesters;
        for (int t = 0; t < kRequesters; t++)
            requesters.emplace_back([&, t] {
                const int32_t link = 0x09000000 + t;
                for (int round = 0; round < kRounds; round++) {
                    // Each requester holds one token at a time, so at most four of the eight are
                    // in use and none should be refused.
                    const int token = acquireVESOXServiceToken(&center, kLongWaitUs, link);
                    if (token < 0) {
                        failures++;
                        continue;
                    }
                    {
                        std::lock_guard<std::mutex> lock(m);
                        queue.push_back({token, link});
                    }
                    cv.notify_one();
                    // Link and token together name the request: link 0x09000001 with token 2 gives
                    // "150994945/2", so a reply that went to another requester would show.
                    const std::string expected = std::to_string(link) + "/" + std::to_string(token);
                    if (waitVESOXServiceToken(&center, token) != 0 || collected(&center, token) != expected)
                        failures++;
                    // Released after a failure too, or the table would run out in later rounds.
                    releaseVESOXServiceToken(&center, token);
                }
            });
        // The requesters finish before done is set, so no request is left without its responder.
        for (std::thread& r : requesters)
            r.join();
        {
            // Set under the lock, so the responder cannot miss it between testing its condition
            // and going to sleep.
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_one();
        responder.join();
    });
    // One refusal for each forged reply, 4 * 200 = 800; a higher count would mean that a true
    // reply was refused as well.
    EXPECT_EQ(countOf(log.err, "refused"), (size_t)(kRequesters * kRounds));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(forgedAccepted, 0);
}

} // namespace
