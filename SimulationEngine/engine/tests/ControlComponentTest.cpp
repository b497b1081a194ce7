// The control-component framework over the real engine store: binding by
// alias with placeholders for failed bindings, the input scan and its
// notifications, the output writes, and a component's own thread.
#include "ComponentFixture.h"

#include "CaptureLog.h"

#include <cmath>

namespace {

// Runs a control component's bindings, scans and writes against an engine patient's store and
// checks what lands on either side. Binding appends a position to the plugin's SEPID and value
// arrays; an input scan then compares the store with the recorded values and notifies differences,
// while an output write goes through the recorded value to the store. Positions are the shared
// key, so a binding that fails still takes one and later indices stay put. The steps inside a test
// build on the state left by the ones before them.
TEST_F(ComponentTest, ScanNotifiesChangedInputsAndSkipsPlaceholders)
{
    set("BP_SYS", 120.0f);
    set("HR", NAN);
    se_ctrl_component* c = component("scan", false);
    ASSERT_NE(c, nullptr);
    se_ctrl_component_plugin* p = &c->plugin;

    struct Binding {
        const char* alias;
        int result;
    } bindings[] = {{"SBP", 1}, {"NO_SUCH_ALIAS", -1}, {"HW_PING", 3}, {"HR", 4}};
    // The result is the new number of inputs, not the index: SBP returns 1 and sits at index 0.
    // The unknown alias returns -1 yet takes index 1, which is why HW_PING returns 3 and HR 4.
    CapturedLog bound = captureLog([&] {
        for (const Binding& b : bindings)
            EXPECT_EQ(addSEControlComponentInputByAlias(c, b.alias), b.result) << b.alias;
    });
    EXPECT_EQ(countOf(bound.err, "PANIC: addSEControlComponentInputByAlias, Alias [NO_SUCH_ALIAS] does not exist"), 1u);
    EXPECT_EQ(FakeCoreLinks::subscribeCalls, 2); // SBP and HR are patient values; HW_PING is not
    EXPECT_EQ(((int32_t*)getAllFromVArray(&p->inputSEPIDs))[1], VESO_SEPID_NONE);

    const int sbp = sepid("BP_SYS"), ping = sepid("HW_PING"), hr = sepid("HR");
    struct Step {
        const char* what;
        const char* setName; // written by the core service before the scan, or null
        float setValue;
        std::vector<int> notified; // positions, in order
    } steps[] = {
        {"the first scan notifies what is not 0.0, and NaN", nullptr, 0.0f, {0, 3}},
        {"NaN is notified at every scan", nullptr, 0.0f, {3}},
        {"a change from 0.0 is notified at its position", "HW_PING", 2.0f, {2, 3}},
        {"an equal write is no change", "BP_SYS", 120.0f, {3}},
        {"a real change of the first input", "BP_SYS", 80.0f, {0, 3}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.setName != nullptr)
            set(s.setName, s.setValue);
        // Calls the framework's scan directly and not through the plugin's process pointer, so the
        // notifications come from this call alone.
        CapturedLog scanned = captureLog([&] { EXPECT_EQ(processSEControlComponentPluginInputs(p), 0); });
        EXPECT_TRUE(scanned.err.empty()) << scanned.err; // the placeholder reaches no store call
        std::vector<int> positions;
        // The lists below match only because notes(c) yields what was recorded since the previous
        // step; an accumulating list would give {0, 3, 3} at the second one.
        for (const Notification& n : notes(c)) {
            positions.push_back(n.index);
            // A notification for the placeholder at index 1 would fall through to HR's SEPID here,
            // and the position list would fail as well.
            int expected = n.index == 0 ? sbp : n.index == 2 ? ping : hr;
            EXPECT_EQ(n.sepid, expected);
        }
        EXPECT_EQ(positions, s.notified);
    }
    // The recorded values follow the last scan: BP_SYS ended at 80.0, the placeholder stayed at
    // 0.0 and HR still holds NaN.
    float* values = getSEControlComponentPluginInputs(p);
    EXPECT_EQ(seCtrlValue(values, 0), 80.0f);
    EXPECT_EQ(seCtrlValue(values, 1), 0.0f);
    EXPECT_TRUE(std::isnan(seCtrlValue(values, 3)));

    // An override is seen as such, without a notification for an equal value.
    int32_t id = sbp;
    float same = 80.0f;
    // Overrides need the writer 0x7fffffff. The value equals the recorded 80.0, so the scan finds
    // no difference, although the store now carries the override mark.
    ASSERT_EQ(overrideSimulationEnginePatientDataBySEPIDs(&patient, 1, &id, &same, 0x7fffffff), 0);
    EXPECT_EQ(processSEControlComponentPluginInputs(p), 0);
    EXPECT_EQ(notes(c).size(), 1u); // only the NaN
    struct Overridden {
        int index;
        int expected;
    } overridden[] = {{0, 1}, {1, 0}, {2, 0}, {4, 0}, {-1, 0}};
    // Index 0 was overridden just now; 1 is the placeholder, 2 was only written plainly, and 4 and
    // -1 lie outside the four inputs. The last four answer 0, not an error.
    for (const Overridden& o : overridden)
        EXPECT_EQ(isSEControlComponentPluginInputOverriden(p, o.index), o.expected) << o.index;
    EXPECT_EQ(isSEControlComponentPluginInputOverriden(nullptr, 0), 0);
}

TEST_F(ComponentTest, OutputsBindWriteAndRefuseWhatTheyDoNotName)
{
    set("DEFIB", 1.0f);
    set("HW_PING", 5.0f);
    se_ctrl_component* c = component("outputs", false, {}, {"DEFIB", "NO_SUCH_ALIAS", "HW_PING", "MAP"});
    ASSERT_NE(c, nullptr);
    se_ctrl_component_plugin* p = &c->plugin;
    // Four positions for three bound outputs: the unknown alias holds index 1, so HW_PING is
    // addressed as 2 and MAP as 3.
    ASSERT_EQ(getVArraySize(&p->outputSEPIDs), 4);
    EXPECT_EQ(FakeCoreLinks::publishCalls, 1); // DEFIB is written back; MAP is read only
    // This points at the plugin's live values and is no copy: the clear near the end of the test
    // shows through it.
    float* recorded = getSEControlComponentPluginOutputs(p);
    EXPECT_EQ(seCtrlValue(recorded, 0), 1.0f); // the value read at binding
    EXPECT_EQ(seCtrlValue(recorded, 2), 0.0f); // a hardware variable starts again from 0.0
    EXPECT_EQ(stored(sepid("HW_PING")).value, 0.0f);

    const int defib = sepid("DEFIB"), ping = sepid("HW_PING");
    set("DEFIB", 7.0f); // the patient moves on; the output still records 1.0
    struct Do {
        const char* what;
        int index, sepid;
        float value;
        int rc;
        float defibAfter, pingAfter;
    } writes[] = {
        {"the recorded value writes nothing", 0, VESO_SEPID_NONE, 1.0f, 0, 7.0f, 0.0f},
        {"any SEPID writes the output the index names", 0, VESO_SEPID_NONE, 3.0f, 0, 3.0f, 0.0f},
        {"its own SEPID", 2, ping, 9.0f, 0, 3.0f, 9.0f},
        {"another output's SEPID", 0, ping, 4.0f, -1, 3.0f, 9.0f},
        {"a placeholder", 1, VESO_SEPID_NONE, 4.0f, -1, 3.0f, 9.0f},
        {"past the last output", 4, VESO_SEPID_NONE, 4.0f, -1, 3.0f, 9.0f},
        {"a negative index", -1, VESO_SEPID_NONE, 4.0f, -1, 3.0f, 9.0f},
    };
    // The rows run in order on one component. Equality is judged against the recorded value, not
    // the store: writing 1.0 leaves the patient's 7.0 alone, while 3.0 differs from the record and
    // replaces it. The refused rows then have to leave 3.0 and 9.0 standing.
    for (const Do& w : writes) {
        SCOPED_TRACE(w.what);
        CapturedLog log = captureLog(
            [&] { EXPECT_EQ(doSEControlComponentPluginOutput(p, w.index, w.sepid, w.value), w.rc); });
        EXPECT_TRUE(log.err.empty()) << log.err;
        EXPECT_EQ(stored(defib).value, w.defibAfter);
        EXPECT_EQ(stored(ping).value, w.pingAfter);
    }

    struct Block {
        int start, count, rc;
    } blocks[] = {{0, 4, 0}, {1, 3, 0}, {3, 1, 0}, {0, 0, -1}, {-1, 2, -1}, {2, 3, -1}, {4, 1, -1}};
    // A block writes the recorded values, 3.0 and 9.0, even though they have not changed since the
    // last write. Setting both variables to -1.0 first makes such a rewrite visible. A placeholder
    // inside the range is passed over without failing the block, but a range that is empty or
    // leaves 0..3 is refused whole: {2, 3} would end at 5, so not even HW_PING at index 2 is
    // written.
    for (const Block& b : blocks) {
        set("DEFIB", -1.0f);
        set("HW_PING", -1.0f);
        CapturedLog log =
            captureLog([&] { EXPECT_EQ(processSEControlComponentPluginOutputBlock(p, b.start, b.count), b.rc); });
        EXPECT_TRUE(log.err.empty()) << b.start << "+" << b.count << ": " << log.err;
        bool defibWritten = b.rc == 0 && b.start == 0;
        // The range is half open, from start up to but not including start + count. {1, 3} covers
        // 1, 2 and 3, so it reaches HW_PING but not DEFIB; {3, 1} covers MAP alone and writes
        // neither.
        bool pingWritten = b.rc == 0 && b.start <= 2 && b.start + b.count > 2;
        EXPECT_EQ(stored(defib).value, defibWritten ? 3.0f : -1.0f) << b.start << "+" << b.count;
        EXPECT_EQ(stored(ping).value, pingWritten ? 9.0f : -1.0f) << b.start << "+" << b.count;
        if (b.rc == 0) {
            // The -1.0 set beforehand carries the mark 0x7fffffff, so the mode word tells who
            // wrote last.
            EXPECT_EQ(stored(defib).words.mode, defibWritten ? 0 : 0x7fffffff); // the framework writes as 0
        }
    }

    // Clearing has to reset the record together with the store; with a stale 3.0 in the record, a
    // later write of 3.0 would count as unchanged and be skipped.
    EXPECT_EQ(clearControlComponentPluginOutputs(p), 0);
    EXPECT_EQ(stored(defib).value, 0.0f);
    EXPECT_EQ(stored(ping).value, 0.0f);
    EXPECT_EQ(seCtrlValue(recorded, 0), 0.0f);
    EXPECT_EQ(clearControlComponentPluginOutputs(nullptr), 0);

    // Addresses a variable by identifier name without binding it as an output. An unknown name is
    // passed over in silence, unlike an unknown alias at binding.
    setControlComponentParameterValue(c, "HW_PATSPEED", 3.0f);
    EXPECT_EQ(stored(sepid("HW_PATSPEED")).value, 3.0f);
    CapturedLog quiet = captureLog([&] { setControlComponentParameterValue(c, "NO_SUCH_VARIABLE", 1.0f); });
    EXPECT_TRUE(quiet.err.empty());
}

TEST_F(ComponentTest, ATwoHundredFiftySeventhInputIsRefused)
{
    se_ctrl_component* c = component("wide", false);
    ASSERT_NE(c, nullptr);
    // Binding one alias repeatedly is allowed, and every repeat gets a position of its own.
    for (int i = 1; i <= VESO_CTRLCOMP_MAX_INPUTS; i++)
        ASSERT_EQ(addSEControlComponentInputByAlias(c, "HW_PING"), i);
    // At the limit the refusal takes no position, in contrast to an unknown alias, which leaves a
    // placeholder. Both ways of adding an input must keep the limit, and the SEPID and value
    // arrays must stay equally long.
    CapturedLog log = captureLog([&] { EXPECT_EQ(addSEControlComponentInputByAlias(c, "HW_PING"), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    se_ctrl_datablk_ent entry = {sepid("HW_PING"), 0.0f};
    EXPECT_EQ(addSEControlComponentPluginInput(&c->plugin, &entry), -1);
    EXPECT_EQ(getVArraySize(&c->plugin.inputSEPIDs), VESO_CTRLCOMP_MAX_INPUTS);
    EXPECT_EQ(getVArraySize(&c->plugin.inputValues), VESO_CTRLCOMP_MAX_INPUTS);
    set("HW_PING", 1.0f);
    EXPECT_EQ(processSEControlComponentPluginInputs(&c->plugin), 0);
    // One change of HW_PING is notified once per position bound to it, not once per variable.
    EXPECT_EQ(notes(c).size(), (size_t)VESO_CTRLCOMP_MAX_INPUTS);
}

TEST_F(ComponentTest, BindingNeedsTheComponentsEngine)
{
    se_ctrl_component* c = component("engineless", false);
    ASSERT_NE(c, nullptr);
    c->engine = nullptr;
    // The alias itself is known, so the failure comes from the missing engine and is logged as an
    // invalid argument. The unknown alias below still gets its own message, which shows that the
    // alias is looked up before the engine is needed.
    CapturedLog log = captureLog([&] { EXPECT_EQ(addSEControlComponentOutputByAlias(c, "HW_PING"), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(getVArraySize(&c->plugin.outputSEPIDs), 1); // its position is kept
    CapturedLog unknown = captureLog([&] { EXPECT_EQ(addSEControlComponentOutputByAlias(c, "NOPE"), -1); });
    EXPECT_EQ(countOf(unknown.err, "PANIC: addSEControlComponentOutputByAlias, Alias [NOPE] does not exist"), 1u);
}

TEST_F(ComponentTest, OwnThreadStartsStopsAndDestroyFreesTheState)
{
    // Made with create() directly and never initialised or put in an array, so the id is still -1
    // and the test has to destroy both itself.
    se_ctrl_component* threaded = CountingKind::create("own thread", true);
    se_ctrl_component* plain = CountingKind::create("no thread", false);
    ASSERT_TRUE(threaded != nullptr && plain != nullptr);
    EXPECT_EQ(threaded->id, -1);
    EXPECT_EQ(startSEControlComponent(threaded), 0);
    EXPECT_EQ(startSEControlComponent(threaded), 0); // already running: nothing
    // The thread adds a turn about every millisecond, so three turns show that it loops and did
    // not just run once.
    EXPECT_TRUE(eventually([&] { return CountingKind::stateOf(threaded)->turns >= 3; }));
    EXPECT_EQ(stopSEControlComponent(threaded), 0);
    EXPECT_EQ(threaded->running, 0);
    // Read after the stop has returned; the second stop must find nothing running and leave the
    // count as it is.
    int turns = CountingKind::stateOf(threaded)->turns;
    EXPECT_EQ(stopSEControlComponent(threaded), 0);
    EXPECT_EQ(CountingKind::stateOf(threaded)->turns, turns);

    // Without a thread body, starting succeeds but leaves running at 0.
    EXPECT_EQ(startSEControlComponent(plain), 0);
    EXPECT_EQ(plain->running, 0);

    EXPECT_EQ(destroySEControlComponent(threaded), 0);
    EXPECT_EQ(destroySEControlComponent(plain), 0);
    EXPECT_EQ(CountingKind::destroys, 2);
}

TEST_F(ComponentTest, DestroyedPluginKeepsNoPointerIntoItsEngineOrOwner)
{
    se_ctrl_component owner = {};
    ASSERT_EQ(initSEControlComponent(&owner), 0);
    // A bare plugin, in no component array and with no bindings, so only init and destroy are at
    // work here.
    se_ctrlcom_plugin_initarg arg = {"bare", 0, 0, CountingKind::notify, &patient, &owner};
    se_ctrl_component_plugin p = {};
    ASSERT_EQ(initSEControlComponentPlugin(&p, &arg), 0);
    EXPECT_EQ(p.component, &owner);
    // The framework's own scan is the default; a component kind may put its own in its place after
    // init, as CountingKind does.
    EXPECT_EQ(p.process, processSEControlComponentPluginInputs);

    EXPECT_EQ(destroySEControlComponentPlugin(&p), 0);
    EXPECT_EQ(p.notify, nullptr);
    EXPECT_EQ(p.process, nullptr);
    EXPECT_EQ(p.patient, nullptr);
    EXPECT_EQ(p.component, nullptr);
    EXPECT_EQ(destroySEControlComponentPlugin(nullptr), 0);
}

} // namespace
