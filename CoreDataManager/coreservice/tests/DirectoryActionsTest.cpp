// The list, compound, directory, save and version actions against the
// recording patient manager, which stands in for the general service's
// lists and chain actions too: the list replies' entries, the compound
// command's order, attributes and depth, advertising, attach and detach,
// the active patient type, who may save into which scenario, and the log
// actions' refusals.
#include "AppActionsFixture.h"
#include "CaptureLog.h"
#include "VESOIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace coreservicetest;
using Trail = std::vector<std::string>;

// Zeroes the record before filling it, so a field that is not set here, the key for one, reads 0.
// The fixed type 7, state 5 and speed 1.5 are what the list tests compare against; 1.5 has an
// exact binary form, so it can be compared without a tolerance. The name is copied without a bound
// and must fit the element's field with its zero byte.
cdgs_patlist_elem patientEntry(int id, int templ, const char* name)
{
    cdgs_patlist_elem e{};
    e.patientId = id;
    e.patientType = 7;
    e.templateId = templ;
    e.state = 5;
    e.speed = 1.5f;
    std::strcpy(e.name, name);
    return e;
}

// Attaches the simulator to kLocal, which gives the list reply a patient word that differs from
// the simulator's own id. State 0x11 is compared again in the reply, so changing either value here
// breaks that test.
cdgs_simlist_elem simulatorEntry(int id, const char* name)
{
    cdgs_simlist_elem e{};
    e.simulatorId = id;
    e.state = 0x11;
    e.attachedPatient = kLocal;
    e.word = -1.0f;
    std::strcpy(e.name, name);
    return e;
}

Request plain(int16_t command)
{
    return raw(VESO_APP_SUBPROTOCOL_CTRL, command, {});
}

// A compound command around the messages, their headers in network order
// as they travel nested.
Request compound(std::initializer_list<Request> inner, int32_t attributes = 0)
{
    Bytes nested;
    for (const Request& r : inner) {
        // Works on a copy, because the header conversion rewrites the bytes in place. The inner
        // request keeps its host order and can be dispatched or nested again by the same test.
        Bytes m = r.bytes;
        // EXPECT and not ASSERT: a fatal gtest assertion returns without a value and does not
        // compile in a function that returns a Request.
        EXPECT_EQ(headerToNetworkProtocolAgent(nullptr, m.data(), (int)m.size(), 0), 0);
        nested.insert(nested.end(), m.begin(), m.end());
    }
    // The block only points at the nested bytes. The vector must not grow or go away between here
    // and the encoding in the lambda below.
    const app_nested_block block = {nested.data(), (int32_t)nested.size()};
    msg_compoundcmd_pat_arg arg{};
    arg.kind = VESO_APP_COMPOUND_NESTED;
    arg.attributes = attributes;
    // Counts messages, not bytes; the byte length travels in the block.
    arg.count = (int32_t)inner.size();
    arg.block = &block;
    return built([&](int* m, char* b, int* s) {
        *m = 0;
        return m_g_compound_command(nullptr, m, &arg, b, s);
    });
}

Request speedRequest(int patient)
{
    const app_speed_pat_arg arg = {patient, 2.0f};
    return built([&](int* m, char* b, int* s) {
        *m = 0;
        return m_g_speed_patient(nullptr, m, &arg, b, s);
    });
}

TEST_F(AppActions, ListRepliesCarryOneEntryPerListedPatientOrSimulator)
{
    EXPECT_EQ(dispatch(plain(VESO_APP_CMD_GET_PATIENT_LIST)), 0);
    // With nobody listed the payload is the four-byte count alone, and that count is 0.
    EXPECT_EQ(message.length, VESO_APP_HEADER_SIZE + 4);
    EXPECT_EQ(replyWord(0, 0), 0);

    listPatient(patientEntry(kLocal, 0x00010005, "Adam"));
    listPatient(patientEntry(kForeign, 9, "Far")); // not on a server's own cross bar
    EXPECT_EQ(dispatch(plain(VESO_APP_CMD_GET_PATIENT_LIST)), 0);
    // One entry takes 144 bytes: four words (id, template, state, speed) and a 128-byte name. With
    // the count in front, the speed lies at payload offset 16 and the name at 20. The foreign
    // patient would have made it 4 + 288.
    ASSERT_EQ(message.length, VESO_APP_HEADER_SIZE + 4 + 144);
    EXPECT_EQ(replyCommand(), VESO_APP_CMD_GET_PATIENT_LIST_REPLY);
    EXPECT_EQ(replyWord(0, 0), 1);
    EXPECT_EQ(replyWord(1, 0), kLocal);
    // The template id comes back whole; the upper half is not cut off, although saving uses only
    // the low 16 bits.
    EXPECT_EQ(replyWord(2, 0), 0x00010005);
    EXPECT_EQ(replyWord(3, 0), 5);
    float speed;
    // Copied out before it is swapped, so the float is never read through a cast pointer and the
    // reply buffer stays as it was sent.
    std::memcpy(&speed, buffer + VESO_APP_HEADER_SIZE + 16, 4);
    protoFourBytesNetworkToHost(&speed, 0);
    EXPECT_EQ(speed, 1.5f);
    EXPECT_EQ(std::string(buffer + VESO_APP_HEADER_SIZE + 20), "Adam");

    listSimulator(simulatorEntry(0x10001, "Bench"));
    listSimulator(simulatorEntry(0x20001, "Remote"));
    EXPECT_EQ(dispatch(plain(VESO_APP_CMD_GET_SIMULATOR_LIST)), 0);
    // Two simulators are listed but only 0x10001 is answered; 0x20001 carries another server's
    // number in its upper half, as the foreign patient does above.
    ASSERT_EQ(message.length, VESO_APP_HEADER_SIZE + 4 + 144);
    EXPECT_EQ(replyWord(0, 0), 1);
    EXPECT_EQ(replyWord(1, 0), 0x10001);
    EXPECT_EQ(replyWord(2, 0), kLocal);
    EXPECT_EQ(replyWord(3, 0), 0x11);
    EXPECT_EQ(std::string(buffer + VESO_APP_HEADER_SIZE + 20), "Bench");
}

TEST_F(AppActions, TheProfileListAndEveryListReplyAreConsumedWithoutAnswer)
{
    listPatient(patientEntry(kLocal, 5, "Adam"));
    // A list reply that arrives as a request, with a count of 0 and no entries. The listed patient
    // above shows that the silence does not come from an empty directory.
    const Request replyOfList = built([&](int* m, char* b, int* s) {
        const app_get_patlst_rpy_arg arg = {0, nullptr};
        return m_g_get_patient_list_reply(nullptr, m, &arg, b, s);
    });
    for (const Request& r : {plain(VESO_APP_CMD_GET_PATIENTPROFILE_LIST), replyOfList}) {
        EXPECT_EQ(dispatch(r), 0);
        // A result of 0 with a length of 0 means the message was taken and there is nothing to
        // send back.
        EXPECT_EQ(message.length, 0);
    }
}

TEST_F(AppActions, ACompoundRunsItsCommandsInOrderAndSendsNothingOfItsOwn)
{
    EXPECT_EQ(dispatch(compound({startRequest(kLocal), speedRequest(kLocal)}, 0xF), 0x4), 2);
    EXPECT_EQ(message.length, 0);
    // Each nested command takes and releases its own lock: the write lock for the start, the read
    // lock for the speed. The compound holds none around the whole run, so other callers may get
    // in between two of its commands.
    EXPECT_EQ(manager.trail(),
              (Trail{"lockWrite", "x_startPatient", "unlockWrite", "lockRead", "x_speedPatient", "unlockRead"}));
    // From the wire only "no log copy" and "no event"; the caller's own bits stay.
    EXPECT_EQ(manager.calls[1].attribute, 0x4u | 0x3u);

    // A nested command that fails to decode ends the run; what ran stays done.
    manager.calls.clear();
    // A start command without its payload. It stands second of three, so the missing speed call in
    // the trail shows that the run stops there and does not skip to the next command.
    const Request broken = raw(VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_START_PATIENT, {});
    EXPECT_EQ(dispatch(compound({startRequest(kLocal), broken, speedRequest(kLocal)})), -1);
    EXPECT_EQ(manager.trail(), (Trail{"lockWrite", "x_startPatient", "unlockWrite"}));
}

TEST_F(AppActions, CompoundsAndApplyConditionsNestTwoLevelsInAll)
{
    // This is already one level deep. Wrapping it once, in a compound or in an apply condition,
    // makes two levels, which run; wrapping it twice makes three, which are refused.
    const Request one = compound({startRequest(kLocal)});
    const Request wrapped = built([&](int* m, char* b, int* s) {
        Bytes nested = one.bytes;
        // An apply condition carries its nested message in network order just as a compound does,
        // so the header is converted here by hand on a copy.
        EXPECT_EQ(headerToNetworkProtocolAgent(nullptr, nested.data(), (int)nested.size(), 0), 0);
        const app_applycond_block block = {nested.data(), (int32_t)nested.size()};
        const msg_applycond_pat_arg arg = {0, VESO_APP_APPLYCOND_WRAPPED, 0, &block};
        *m = 0;
        return m_g_applycond_patient(nullptr, m, &arg, b, s);
    });
    struct {
        const char* what;
        Request request;
        bool runs;
    } cases[] = {
        {"compound in compound", compound({one}), true},
        {"compound in apply condition", wrapped, true},
        {"three compounds", compound({compound({one})}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager.calls.clear();
        const int result = dispatch(c.request);
        // Only -1 counts as a refusal; the value a successful run returns is left open.
        EXPECT_EQ(result == -1, !c.runs);
        // The start sits in the innermost message, so an empty trail proves that a request nested
        // too deeply did not reach the manager at all.
        EXPECT_EQ(manager.trail().empty(), !c.runs);
    }
}

TEST_F(AppActions, TheVersionReplyCarriesTheServersVersion)
{
    EXPECT_EQ(dispatch(raw(VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_SIMULATOR_VERSION, words({0}))), 0);
    // The payload is 128 bytes of version text and two words, 136 in all. Words 32 and 33 below
    // are therefore the ones at offsets 128 and 132, right behind the text.
    ASSERT_EQ(message.length, VESO_APP_HEADER_SIZE + 136);
    EXPECT_EQ(replyCommand(), VESO_APP_CMD_SIMULATOR_VERSION + VESO_APP_CMD_REPLY);
    // The initializer fills the rest of the array with zeros, so comparing all 128 bytes also
    // checks that nothing but zeros follows the text in the reply.
    char expected[128] = "5.1.8";
    EXPECT_EQ(std::memcmp(buffer + VESO_APP_HEADER_SIZE, expected, sizeof(expected)), 0);
    EXPECT_EQ(replyWord(32, 0), 0);
    EXPECT_EQ(replyWord(33, 0), 1);
}

TEST_F(CoreWithDouble, ListsAreCollectedLocalFirstThroughTheServicesRow)
{
    listPatient(patientEntry(kLocal, 5, "Adam"));
    // Unlike the list reply to a client, the collection itself keeps the patients of other
    // servers, so all three are expected.
    listPatient(patientEntry(kForeign, 6, "Eve"));
    listPatient(patientEntry(kForeign + 1, 7, "Cain"));
    varray list;
    ASSERT_EQ(initVESOArray(&list, 4, 4, sizeof(cs_patient_list_entry)), 0);
    EXPECT_EQ(csGetPatientList(&core, &source, &list) == -1, false);
    ASSERT_EQ(list.getSize(&list), 3);
    // Points at an element of the array, so it is read before the array is deleted.
    const cs_patient_list_entry* first = (const cs_patient_list_entry*)list.get(&list, 0);
    EXPECT_EQ(first->patientId, kLocal);
    EXPECT_EQ(first->patientType, 7);
    EXPECT_EQ(first->templateId, 5);
    EXPECT_EQ(first->state, 5);
    EXPECT_STREQ(first->name, "Adam");
    deleteVESOArray(&list);

    // The same variable serves again with another element size, which is why the patient list had
    // to be deleted first.
    ASSERT_EQ(initVESOArray(&list, 4, 4, sizeof(cs_simulator_list_entry)), 0);
    listSimulator(simulatorEntry(0x20001, "Remote"));
    EXPECT_NE(csGetSimulatorList(&core, &source, &list), -1);
    ASSERT_EQ(list.getSize(&list), 1);
    EXPECT_STREQ(((const cs_simulator_list_entry*)list.get(&list, 0))->name, "Remote");
    deleteVESOArray(&list);
    EXPECT_EQ(csGetPatientList(&core, &source, nullptr), -1);
}

TEST_F(CoreWithDouble, AdvertisingAddsRefreshesAndRemoves)
{
    // 200 characters do not fit the name field. The refreshed entry keeps the first 127, leaving
    // one byte for the terminating zero.
    const std::string longName(200, 'n');
    cs_info_list* patients = getCDGSAdInfoList(&directory()->localInfo, CDGS_LIST_PATIENTS);
    cs_advpat_arg add = {1, kLocal, "Adam"};
    EXPECT_EQ(csAdvertisePatient(&core, &source, &add), 0);
    cdgs_patlist_elem* listed = getCoreServicePatientInfo(directory(), kLocal);
    ASSERT_NE(listed, nullptr);
    // Written straight into the directory as a marker. It reads 0 after the second advertisement,
    // while the list still has one element: a refresh resets the whole entry and does not merely
    // change the name.
    listed->templateId = 9;
    cs_advpat_arg again = {1, kLocal, longName.c_str()};
    EXPECT_EQ(csAdvertisePatient(&core, &source, &again), 0);
    ASSERT_EQ(patients->size(patients), 1);
    // Looked up anew, so that the test does not rely on the earlier pointer surviving the refresh.
    listed = getCoreServicePatientInfo(directory(), kLocal);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->templateId, 0);
    EXPECT_EQ(listed->key[0], serverOfVESOId(kLocal));
    EXPECT_EQ(std::string(listed->name), longName.substr(0, 127));
    cs_advpat_arg remove = {0, kLocal, ""};
    EXPECT_EQ(csAdvertisePatient(&core, &source, &remove), 0);
    EXPECT_EQ(patients->size(patients), 0);

    cs_advsim_arg sim = {1, 0x10001, kLocal, 0x11, "Bench"};
    EXPECT_EQ(csAdvertiseSimulator(&core, &source, &sim), 0);
    const cdgs_simlist_elem* simulator = getCoreServiceSimulatorInfo(directory(), 0x10001);
    ASSERT_NE(simulator, nullptr);
    EXPECT_EQ(simulator->attachedPatient, kLocal);
    EXPECT_EQ(simulator->state, 0x11);
    // A simulator is removed with operation 2, whereas the patient above was removed with 0.
    sim.operation = 2;
    EXPECT_EQ(csAdvertiseSimulator(&core, &source, &sim), 0);
    EXPECT_EQ(getCoreServiceSimulatorInfo(directory(), 0x10001), nullptr);
}

TEST_F(CoreWithDouble, AttachAndDetachUnderTheReadLock)
{
    // The refused cases still show the lock and the unlock. The flag and the simulator's server
    // are checked under the read lock, and the lock is released on the way out of a refusal as
    // well.
    struct {
        const char* what;
        int simulator;
        int flag;
        int result;
        Trail trail;
    } cases[] = {
        {"attach", 0x10001, 1, 0, {"lockRead", "x_attachSimulatorToPatient", "unlockRead"}},
        {"detach", 0x10001, 0, 0, {"lockRead", "x_detachSimulatorToPatient", "unlockRead"}},
        {"flag 2", 0x10001, 2, -1, {"lockRead", "unlockRead"}},
        {"foreign simulator", 0x20001, 1, -1, {"lockRead", "unlockRead"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder is shared by the cases, so without this each trail would begin with the
        // calls of the case before.
        manager.calls.clear();
        app_attach_sim_arg arg{};
        arg.simulatorId = c.simulator;
        arg.patientId = kLocal;
        arg.attachFlag = c.flag;
        EXPECT_EQ(csAttachDetachSimulatorPatient(&core, &source, &arg), c.result);
        EXPECT_EQ(manager.trail(), c.trail);
    }
}

TEST_F(AppActions, TheActivePatientTypeChangesOnlyWithoutPatients)
{
    const Request set = raw(VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_CMD_SET_ACTIVE_PATIENT_TYPE, words({4}));
    EXPECT_EQ(dispatch(set), 0);
    EXPECT_EQ(replyCommand(), VESO_APP_CMD_SET_ACTIVE_PATIENT_TYPE_REPLY);
    EXPECT_EQ(replyWord(0, 0), 4);
    listPatient(patientEntry(kLocal, 5, "Adam"));
    EXPECT_EQ(csSetActivePatientType(&core, &source, 2), -1);
    // Over the protocol the refusal is no error: the dispatch returns 0 and the reply names the
    // type still in force. The client asked for 2 and learns from the 4 that nothing changed.
    EXPECT_EQ(dispatch(raw(VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_CMD_SET_ACTIVE_PATIENT_TYPE, words({2}))), 0);
    EXPECT_EQ(replyWord(0, 0), 4); // the type in force
}

// A manager whose table leaves the active type's slot empty refuses the
// change instead of calling through nothing.
TEST_F(AppActions, AnEmptyActivePatientTypeSlotRefusesTheChange)
{
    const veso_coredatamanager_ops* held = core.dataManagerOps;
    // Only a copy of the table is changed, so the one the manager installed stays complete.
    veso_coredatamanager_ops ops = *held;
    ops.setCoreServiceActivePatientType = nullptr;
    core.dataManagerOps = &ops;
    // No patient is listed here, so the -1 can come only from the empty slot and not from the rule
    // that patients block the change.
    EXPECT_EQ(csSetActivePatientType(&core, &source, 2), -1);
    // The changed table lives on this test's stack, while the core service is still used when the
    // fixture is torn down. The old pointer must be back before the function ends.
    core.dataManagerOps = held;
}

// Save writes only into the scenario the patient came from, and only for
// a caller of this server; save as only for such a caller. Both write into
// the row that the id's low 16 bits name.
TEST_F(AppActions, SavesGoOnlyWhereAndForWhomTheyMay)
{
    manager.withRecord = {kLocal};
    // The low 16 bits of the template id name the scenario row: 0x00010005 gives 5, the only row
    // this patient may be saved into.
    listPatient(patientEntry(kLocal, 0x00010005, "Adam"));
    cs_action_src peer = source;
    // Differs from the accepted caller in this one field, so the refusal in the peer's case hangs
    // on it alone.
    peer.address.dst_link = 4;
    struct {
        const char* what;
        cs_action_src* caller;
        int scenario;
        int result;
        std::vector<uint32_t> saved;
    } cases[] = {
        {"its own scenario", &source, 5, 0, {5}},
        {"its own scenario, full id", &source, 0x00010005, 0, {5}},
        {"another scenario", &source, 6, -1, {}},
        {"a peer", &peer, 5, -1, {}},
        {"the information desk", nullptr, 5, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager.savedInto.clear();
        manager.chains.clear();
        EXPECT_EQ(x_savePatient(&core, c.caller, kLocal, c.scenario), c.result);
        EXPECT_EQ(manager.savedInto, c.saved);
        // Each attempt runs the chain action once, a refused one too, with success 0. The
        // assertion also guards the index on the next line.
        ASSERT_EQ(manager.chains.size(), 1u);
        EXPECT_EQ(manager.chains[0].success, c.result == 0 ? 1 : 0);
    }
    // Save as stores into the row its id names, the full id as open and
    // save take it or the row alone.
    for (int scenario : {8, 0x00010008}) {
        SCOPED_TRACE(scenario);
        EXPECT_EQ(x_saveAsPatient(&core, &source, kLocal, scenario, 3, "New"), 0x10000);
        EXPECT_EQ(manager.savedInto.back(), 8u);
        EXPECT_EQ(manager.chains.back().word1, 3);
        EXPECT_EQ(manager.chains.back().word2, 1);
    }
    // A failed save as answers 0x7FFFFFFF, the id that stands for no patient, and the answer is
    // the same whether the caller is refused or the store fails.
    EXPECT_EQ(x_saveAsPatient(&core, &peer, kLocal, 8, 3, "New"), 0x7FFFFFFF);
    manager.saveFails = true; // a row that does not exist
    EXPECT_EQ(x_saveAsPatient(&core, &source, kLocal, 99, 3, "New"), 0x7FFFFFFF);

    // Saving no patient saves nothing and says so.
    manager.savedInto.clear();
    const Request nobody = raw(VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_SAVE_PATIENT, words({0x7FFFFFFF, 5}));
    EXPECT_EQ(dispatch(nobody), 2);
    EXPECT_EQ(replyWord(0, 2), 0x7FFFFFFF);
    EXPECT_EQ(replyWord(1, 2), 1);
    EXPECT_TRUE(manager.savedInto.empty());
}

TEST_F(AppActions, SaveAsTakesTheNameWithoutAZeroByte)
{
    manager.withRecord = {kLocal};
    // The length word is passed apart from the name, so a case can claim a length that the bytes
    // do not bear out. No zero byte is appended.
    auto saveAs = [&](int32_t n, const std::string& name) {
        Bytes payload = words({kLocal, 8, n});
        payload.insert(payload.end(), name.begin(), name.end());
        return raw(VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_SAVEAS_PATIENT, payload);
    };
    EXPECT_EQ(dispatch(saveAs(3, "New")), 0);
    EXPECT_EQ(replyWord(0, 0), kLocal);
    EXPECT_EQ(replyWord(1, 0), 0x10000);
    EXPECT_EQ(replyWord(2, 0), 3);
    // The string is built with an explicit length, because the name in the reply need not be
    // followed by a zero.
    EXPECT_EQ(std::string(buffer + VESO_APP_HEADER_SIZE + 12, 3), "New");
    EXPECT_EQ(manager.chains.back().name, "New");

    // 127 is the longest name accepted; 128 would leave the 128-byte field no room for its zero
    // byte and is among the refused cases.
    const std::string longest(127, 'x');
    EXPECT_EQ(dispatch(saveAs(127, longest)), 0);
    EXPECT_EQ(replyWord(2, 0), 127);
    EXPECT_EQ(manager.chains.back().name, longest);
    // Two saves have succeeded by now. Clearing them lets the check at the end show that no
    // refused request got as far as the store.
    manager.savedInto.clear();
    struct {
        const char* what;
        Request request;
    } refused[] = {{"no name", saveAs(0, "")},
                   {"past the payload", saveAs(9, "New")},
                   {"negative", saveAs(-1, "N")},
                   {"beyond the field", saveAs(128, std::string(128, 'x'))}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dispatch(c.request), -1);
    }
    EXPECT_TRUE(manager.savedInto.empty());
}

TEST_F(CoreWithDouble, LogActionsEndAtTheMissingLogEngine)
{
    varray none;
    ASSERT_EQ(initVESOArray(&none, 4, 4, 1), 0);
    CapturedLog log = captureLog([&] { EXPECT_EQ(csSubscribePatientLogs(&core, &source, kLocal, nullptr), -1); });
    // The warning may go to either stream, so both are searched.
    EXPECT_NE((log.out + log.err).find("Invalid or null argument/variable"), std::string::npos);
    // Neither a null list nor an empty one is the reason for the -1: with a log engine registered,
    // as in the loopback test, the same call with a null list returns 0.
    EXPECT_EQ(csSubscribePatientLogs(&core, &source, kLocal, &none), -1);
    // Withdrawing a subscription succeeds even here, where subscribing fails.
    EXPECT_EQ(csUnsubscribePatientLogs(&core, &source, kForeign, nullptr), 0);
    EXPECT_EQ(csRegisterLogSource(&core, &source, nullptr), -1);
    EXPECT_EQ(csUnRegisterLogSource(&core, nullptr, nullptr), -1);
    deleteVESOArray(&none);
}

} // namespace
