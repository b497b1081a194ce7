// The docs checks themselves, on a fixture tree (tests/docs/fixture): two
// pages and a pump's sources, each check meeting entries that are right
// and entries gone stale the way pages and code go stale, and reporting
// exactly the stale ones, each in its own words.
#include "DocsCheck.h"

#include <gtest/gtest.h>

namespace {

const Docs& fixture()
{
    static const Docs d(std::string(PELORIN_SOURCE_DIR) + "/tests/docs/fixture", {"docs/road.md", "docs/threads.md"});
    return d;
}

// A name no code gives, a function named in a file that lacks it (beside
// one named right), a path that is no file and a file's line number.
TEST(DocsCheck, ReportsStaleNamesPathsAndLineNumbers)
{
    EXPECT_EQ(namesDefinedInTheirFiles(fixture()),
              Findings{"docs/road.md line 4 (\"The fixture's road\"): `fillTank` is not defined in src/Valve.cpp"});
    EXPECT_EQ(proseNamesInTheCode(fixture()),
              Findings{"docs/road.md line 3 (\"The fixture's road\"): `pumpTwice` names `pumpTwice`, which is no word "
                       "of the code"});
    EXPECT_EQ(pathsThatExist(fixture()),
              Findings{"docs/road.md line 5 (\"The fixture's road\"): src/Gone.cpp is no file, folder or program of "
                       "the tree"});
    EXPECT_EQ(lineNumbers(fixture()), Findings{"docs/road.md line 6 (\"The fixture's road\"): `src/Pump.cpp:12` gives a "
                                               "line number; name the function instead"});
}

// Steps 1 to 3 of "Water" and step 1 of "Drain" lead right, a pointer
// step with its call comment among them. Stale: a step that goes on in a
// function nothing under way called and whose call is not in it (4), a
// call its function does not make (3′), a pointer step without its call
// comment (2″), a reach into steps the road above does not have, and a
// move to another thread that does not start in its body.
TEST(DocsCheck, ReportsAStaleRoute)
{
    EXPECT_EQ(roadStepsNamed(fixture()), Findings{});
    EXPECT_EQ(roadPointerStepsMarked(fixture()),
              Findings{"docs/road.md line 18 (\"Water\", step 2″): `pourOnce` in src/Pump.cpp holds no call comment "
                       "`// -> pushIntoTank (src/Pump.cpp)` where its call through the pointer is made"});
    EXPECT_EQ(roadStepsCallTheNext(fixture()),
              (Findings{
                  "docs/road.md line 15 (\"Water\", step 4): the call `p->push` stands nowhere in the body of "
                  "`drainOnce` (src/Pump.cpp)",
                  "docs/road.md line 15 (\"Water\", step 4): `drainOnce` (src/Pump.cpp) is neither where step 3 lands "
                  "(`fillTank`) nor a function under way on `pump-run` (`runPump`, `pumpOnce`, `pushIntoTank`, "
                  "`fillTank`)",
                  "docs/road.md line 16 (\"Water\", step 3′): `pushIntoTank` (src/Pump.cpp) does not call "
                  "`openValve`, neither in its body nor at a call comment `// -> openValve (src/Valve.cpp)` there",
                  "docs/road.md line 16 (\"Water\", step 3′): the call `openValve` stands nowhere in the body of "
                  "`pushIntoTank` (src/Pump.cpp)",
                  "docs/road.md line 18 (\"Water\", step 2″): `pourOnce` (src/Pump.cpp) does not call `pushIntoTank`, "
                  "neither in its body nor at a call comment `// -> pushIntoTank (src/Pump.cpp)` there",
                  "docs/road.md line 25 (\"Drain\", step 2): the road above has no step 9",
                  "docs/road.md line 26 (\"Drain\", step 3): the road moves from `pump-drain` to `pump-run`, so the "
                  "step's function must be the body docs/threads.md gives `pump-run` (`runPump`), not `pumpOnce`",
              }));
}

// Right: the comment at the pump's pointer call and the one naming the
// body of a thread started from the record. Stale: a comment left behind
// when its call went, and one naming a function that no file defines and
// no pointer can reach.
TEST(DocsCheck, ReportsCallCommentsThatReachNothing)
{
    EXPECT_EQ(callCommentTargetsDefined(fixture()),
              Findings{"src/Pump.cpp:41 \"// -> emptyTank (this file)\": `emptyTank` is not defined in src/Pump.cpp"});
    EXPECT_EQ(callCommentsAtCalls(fixture()),
              (Findings{"src/Pump.cpp:35 \"// -> pushIntoTank (this file): left behind when its call went\": stands at "
                        "`return 0;`, which makes no call",
                        "src/Pump.cpp:41 \"// -> emptyTank (this file)\": `emptyTank` is never handed on as a value, so "
                        "no pointer reaches it"}));
}

// Right: a body named at the call and one a call comment names for a body
// taken from the record. Stale: a thread whose row names another body than
// its starter passes, and a row for a thread no code starts.
TEST(DocsCheck, ReportsAStaleThreadBody)
{
    EXPECT_EQ(threadBodiesAsStarted(fixture()),
              Findings{"docs/threads.md line 6: thread `pump-drain` has the body `runPump` on the page, but "
                       "src/Pump.cpp:62, in startPump starts `runDrain`"});
    EXPECT_EQ(threadsListedWithStarters(fixture()),
              Findings{"docs/threads.md line 8: thread `pump-ghost` is named by no createVESOThread, "
                       "createVESOThreadWithStack or pthread_setname_np call of the server's code"});
}

} // namespace
