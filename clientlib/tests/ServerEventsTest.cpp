// The paused and speed events as the server builds them, received by the
// client library: each is made by the server's own builder with the
// arguments its pause and speed chain actions give it, its header put in
// network order as the core service does before it hands the event to a
// client, and written to the client by a scripted loopback server. A pause
// reports the paused mode, a resume reports nothing (the speed event after
// it gives the mode), and a failed pause or resume reports a failed pause
// and changes no mode.
#include "ServedClient.h"
#include "VESOAppEventMessages.h"
#include "VESOProtocolAgent.h"

namespace {

using namespace clienttest;

// The event, built as the server builds it, in the frame it reaches a
// client in.
template <typename Arg, typename Build>
Bytes built(Build build, const Arg& arg)
{
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = VESO_PROTOCOL_MESSAGE_BUFFER;
    int mode = 0;
    const int total = build(nullptr, &mode, &arg, buffer.data(), &size);
    EXPECT_GT(total, 0);
    if (total <= 0)
        return {};
    EXPECT_EQ(headerToNetworkProtocolAgent(nullptr, buffer.data(), total, 0), 0);
    return serverFrame(0, Bytes(buffer.begin(), buffer.begin() + total));
}

// What the pause chain action sends: the pause flag only for a pause or
// resume that went through, 0 for any failure.
Bytes pauseEvent(uint32_t sim, int32_t flag, int32_t success)
{
    return built(m_g_evt_pause_patient, app_evt_pause_pat_arg{(int32_t)sim, flag, success});
}

Bytes speedEvent(uint32_t sim, float speed)
{
    return built(m_g_evt_speed_patient, app_evt_speed_pat_arg{(int32_t)sim, speed, 1});
}

TEST_F(Served, PausedAndResumedEventsAsTheServerBuildsThem)
{
    const std::string playing = Recorder::ids(kSce, kSim, 0, AppClient::MODE_PLAYING);
    const std::string paused = Recorder::ids(kSce, kSim, 0, AppClient::MODE_PAUSED);
    struct Step {
        const char* what;
        Bytes message;
        std::vector<std::string> reports;
        std::string record; // sce, sim, tag, mode afterwards
    };
    // One session, step by step from the playing scenario.
    const std::vector<Step> steps = {
        {"a failed pause", pauseEvent(kSim, 0, 0), {"mode 77,2,6"}, playing},
        {"another simulation paused", pauseEvent(5, 1, 1), {"mode 5,2,0"}, playing},
        {"paused", pauseEvent(kSim, 1, 1), {"mode 77,2,0"}, paused},
        {"a failed resume", pauseEvent(kSim, 0, 0), {"mode 77,2,6"}, paused},
        {"resumed: nothing until the speed", pauseEvent(kSim, 0, 1), {}, paused},
        {"the speed after the resume", speedEvent(kSim, 4.0f), {"mode 77,4,0"},
         Recorder::ids(kSce, kSim, 0, AppClient::MODE_PLAYING_4X)},
        {"resumed while playing", pauseEvent(kSim, 0, 1), {}, Recorder::ids(kSce, kSim, 0, AppClient::MODE_PLAYING_4X)},
        {"a paused event cut short before its result", serverMessage(3, 0x113, words({kSim, 1})), {},
         Recorder::ids(kSce, kSim, 0, AppClient::MODE_PLAYING_4X)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_FALSE(s.message.empty());
        peer.write(s.message);
        EXPECT_EQ(reportsUpToHere(), s.reports);
        EXPECT_EQ(record(), s.record);
    }
}

} // namespace
