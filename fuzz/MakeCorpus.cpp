// Writes the seed corpora of the fuzz targets, fuzz/corpus/<target>/, from
// messages and frames that the project's own builders, capsulate functions,
// framing, connection agent and routing agent make, and from the demo
// documents of db/seed/. Each target's folder is emptied first. The corpora are committed; run this (`make
// fuzz-corpus`) after a change to a message family, a frame or a document.
//
//   fuzz_corpus <repository>
#include "VESOAggregateProtocol.h"
#include "VESOAppControlMessages.h"
#include "VESOAppDataMessages.h"
#include "VESOAppEventMessages.h"
#include "VESOAppPatientCommands.h"
#include "VESOApplicationProtocol.h"
#include "FuzzFlowControl.h"
#include "VESOInterServiceProtocol.h"
#include "VESOLogCtrlMessages.h"
#include "VESOLogDataMessages.h"
#include "VESOLogPatientMessages.h"
#include "VESOLogSimeMessages.h"
#include "VESOCommunicationPath.h"
#include "VESOCoreServiceProtocol.h"
#include "VESODataXBar.h"
#include "VESOPhy.h"
#include "VESOPhyState.h"
#include "VESOProtocolByteOrder.h"
#include "VESOSimDataMessages.h"
#include "VESOSimEventMessages.h"
#include "VESOSimulationProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

namespace {

// Set by main before the first corpus function runs. clearCorpus and writeSeed resolve target
// folders against it; while it is empty, a target's name would be taken relative to the working
// directory.
fs::path corpusRoot;
// Sticky: check sets it and nothing clears it, so main's exit status reports a failure from
// anywhere in the run.
bool failed = false;

// Reports and carries on, so one bad seed does not keep the others from being written. Callers
// therefore have to leave usable values behind after a failed check, as built does by returning an
// empty message.
void check(bool ok, const std::string& what)
{
    if (!ok) {
        std::cerr << "fuzz_corpus: could not build " << what << "\n";
        failed = true;
    }
}

// Has to run before a target's first writeSeed, which does not create folders. The whole folder
// goes, including inputs that were put there by hand or by a fuzzing run, so a seed whose name is
// no longer made does not linger. A folder that does not exist yet is no error.
void clearCorpus(const std::string& target)
{
    fs::remove_all(corpusRoot / target);
    fs::create_directories(corpusRoot / target);
}

// Opening the stream truncates, so a second seed of the same name in a target replaces the first.
// That is why callers put the mode or a command code into the name. A folder that is missing
// leaves the stream failed and is reported by the check.
void writeSeed(const std::string& target, const std::string& name, const Bytes& bytes)
{
    std::ofstream out(corpusRoot / target / name, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    check(out.good(), target + "/" + name);
}

// Puts the target's own control byte in front of a message: a 40-byte message in mode 2 becomes 41
// bytes, the first of them 2. For the protocol targets this byte has to be the mode the message
// was built in, or its words are read in another order than they were written.
Bytes withPrefix(uint8_t first, const Bytes& rest)
{
    // The braces make a vector of one element with this value; parentheses would make one of that
    // many zero bytes.
    Bytes b{(char)first};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// The result of a builder called with a buffer of a message's largest size.
template <typename Build>
Bytes built(const std::string& what, Build build)
{
    // The vector starts zeroed, so bytes that a builder leaves untouched are the same from run to
    // run and the committed seeds do not change for no reason.
    Bytes buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    // The builder gets the capacity through this pointer, and its return value is the message's
    // length. What it leaves in size is not read.
    int size = (int)buffer.size();
    const int total = build(buffer.data(), &size);
    check(total > 0, what);
    // Cuts the buffer to the message. A builder that returned 0 or less gives an empty vector, so
    // its seed is still written, with nothing behind the prefix byte, while failed is already set.
    buffer.resize(total > 0 ? (size_t)total : 0);
    return buffer;
}

// Owns a varray filled with the given rows for as long as a builder needs it. The argument structs
// hold just a pointer to array, so the List has to outlive the build call it is used in.
template <typename Row>
struct List {
    explicit List(const std::vector<Row>& rows)
    {
        // The element size is the size of Row itself, so Row has to be the very struct that the
        // builder reads from the array; the compiler does not check that the two agree.
        initVESOArray(&array, 4, 4, sizeof(Row));
        for (const Row& r : rows)
            addToVArray(&array, -1, &r);
    }
    ~List() { deleteVESOArray(&array); }
    varray array;
};

// Fills the name field of a row given by value, so that a temporary can be passed. name has to be
// a char array inside the row, because sizeof gives the bound.
template <typename Row>
Row named(Row row, const char* name)
{
    // At most one byte less than the field is copied, so the last byte stays as the caller set it.
    // Callers initialise the field with {}, which makes it the terminating zero even for a name
    // that is too long.
    std::strncpy(row.name, name, sizeof(row.name) - 1);
    return row;
}

// ---- the application protocol, through the service tree ----

struct AppTree {
    AppTree()
    {
        // top is an agent of no protocol that stands above the application root, so messages are
        // built on an agent that sits in a tree.
        veso_protoagt_initarg arg = {VESO_PROTOCOL_NONE, -1, -1, nullptr, 1};
        initVESOProtocolAgent(&top, &arg);
        veso_protocol_agent root;
        initVESOAppProtocolAgent(&root, nullptr);
        addVESOProtocolAgentSubProtocol(&top, &root);
        // Looked up in the tree and not taken from root, which is a local that ends with this
        // constructor.
        app = getProtocolAgentSubProtocol(&top, VESO_APP_PROTOCOL_ID);
    }
    // Destroys the tree from the top. app points into it and may not be used afterwards; the
    // constructor's local root gets no destroy call of its own.
    ~AppTree() { destroyVESOProtocolAgent(&top); }
    veso_protocol_agent top;
    veso_protocol_agent* app;
};

// One subprotocol's command table, as writeRowSeeds walks it. count is the sole bound on rows, so
// the two have to come from the same table.
struct CommandTable {
    uint8_t sub;
    const veso_protocol_command* rows;
    int count;
};
using FinishFn = int (*)(veso_protocol_agent*, uint8_t, int16_t, char*, int, int, int*, int);

// A seed for every row of every table: a message with a payload of four
// zero words, so that the fuzzer starts at each row's decoder.
void writeRowSeeds(const std::string& target, std::initializer_list<CommandTable> tables, FinishFn finish,
                   veso_protocol_agent* agent, int mode, const char* prefix = "row")
{
    for (const CommandTable& t : tables)
        for (int i = 0; i < t.count; i++) {
            // The longest name is a prefix of 7 characters, a dash, 3 digits, a dash and 4 hex
            // digits, 16 characters and a zero, so 32 bytes are enough for the prefixes in use.
            char name[32];
            // Subprotocol 2 with code 0x106 gives row-2-106. The cast to 16 bits keeps a negative
            // code at four hex digits; sign-extended to int it would print eight.
            std::snprintf(name, sizeof(name), "%s-%d-%03x", prefix, t.sub, (unsigned)(uint16_t)t.rows[i].code);
            // The 16 zero bytes at the front of the buffer are the payload, which finish completes
            // to a message with its header. The same mode goes to finish and into the prefix byte,
            // so the target translates the message as it was built.
            writeSeed(target, name, withPrefix((uint8_t)mode, built(name, [&](char* b, int* size) {
                                                   std::memset(b, 0, 16);
                                                   return finish(agent, t.sub, (int16_t)t.rows[i].code, b, 16, 16,
                                                                 size, mode);
                                               })));
        }
}

// mode is a copy because the builder takes a pointer to it: whatever the builder writes there
// stays in this function, and the caller's prefix byte keeps the mode that was asked for.
Bytes appSubscribe(veso_protocol_agent* app, int mode)
{
    // One row with ordinary numbers and one with the largest signed 32-bit value, so that the
    // fuzzer has both kinds to mutate.
    List<app_subscribe_request_row> rows({named(app_subscribe_request_row{200000, 0, {}}, "HR"),
                                          named(app_subscribe_request_row{0x7FFFFFFF, 1000000, {}}, "BP_SYS")});
    app_sub_pat_arg arg = {1, &rows.array};
    return built("subscribe", [&](char* b, int* size) { return m_g_subscribe_patient(app, &mode, &arg, b, size); });
}

Bytes appPublish(veso_protocol_agent* app, int mode)
{
    List<app_publish_request_row> rows({named(app_publish_request_row{100000, {}}, "RR")});
    app_sub_pat_arg arg = {1, &rows.array};
    return built("publish", [&](char* b, int* size) { return m_g_publish_patient(app, &mode, &arg, b, size); });
}

Bytes appUpdate(veso_protocol_agent* app, int mode)
{
    List<app_update_entry> entries({{3, 72.0f}, {4, 14.5f}});
    app_upt_pat_arg arg = {1, (int32_t)VESO_APP_UPDATE_PLAIN, &entries.array};
    return built("update", [&](char* b, int* size) { return m_g_update_patient(app, &mode, &arg, b, size); });
}

// Writes two kinds of seed: zero-payload messages that reach each row of the command tables, and
// realistic messages whose rows and names are filled in. The first give breadth, the second get
// past checks on counts and names.
void appCorpus()
{
    const std::string target = "app_protocol";
    clearCorpus(target);
    AppTree tree;
    // The rows are seeded in mode 2 alone. Changing byte 0 is a cheap mutation, so the fuzzer can
    // reach the other modes from there.
    writeRowSeeds(target,
                  {{VESO_APP_SUBPROTOCOL_CTRL, veso_app_ctrl_cmd, VESO_APP_CTRL_CMD_COUNT},
                   {VESO_APP_SUBPROTOCOL_DATA, veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT},
                   {VESO_APP_SUBPROTOCOL_EVENT, veso_app_event_cmd, VESO_APP_EVENT_CMD_COUNT}},
                  finishAppMessage, tree.app, 2);
    // The same three messages in two modes. The suffix keeps the second pass from overwriting the
    // first: the subscribe becomes subscribe-mode0 and subscribe-mode2.
    for (int mode : {0, 2}) {
        const std::string m = "-mode" + std::to_string(mode);
        writeSeed(target, "subscribe" + m, withPrefix((uint8_t)mode, appSubscribe(tree.app, mode)));
        writeSeed(target, "publish" + m, withPrefix((uint8_t)mode, appPublish(tree.app, mode)));
        writeSeed(target, "update" + m, withPrefix((uint8_t)mode, appUpdate(tree.app, mode)));
    }
    // A named variable because the builder wants a pointer to the mode; the prefix byte below is
    // the matching literal 0.
    int mode = 0;
    writeSeed(target, "get-patient-list",
              withPrefix(0, built("get patient list", [&](char* b, int* size) {
                             return m_g_get_patient_list(tree.app, &mode, b, size);
                         })));
}

// ---- the simulation protocol, as a board sends it ----

Bytes simSubscribe(veso_protocol_agent* root, int mode)
{
    // Two rows with different fields set, the first with its first number and the second with its
    // second, so that the seed shows the decoder both forms.
    List<sim_subscribe_row> rows({named(sim_subscribe_row{12000, 0, 100, {}}, "HR"),
                                  named(sim_subscribe_row{0, 24000, 10, {}}, "SPO2")});
    sim_sub_sim_arg arg = {7, &rows.array};
    return built("simulator subscribe",
                 [&](char* b, int* size) { return m_g_subscribe_simulator(root, &mode, &arg, b, size); });
}

Bytes simPublish(veso_protocol_agent* root, int mode)
{
    List<sim_publish_row> rows({named(sim_publish_row{12000, 100, {}}, "CPR_DEPTH")});
    sim_sub_sim_arg arg = {7, &rows.array};
    return built("simulator publish",
                 [&](char* b, int* size) { return m_g_publish_simulator(root, &mode, &arg, b, size); });
}

// Unlike the application corpus this one builds on the simulation root itself, with no agent above
// it.
void simCorpus()
{
    const std::string target = "sim_protocol";
    clearCorpus(target);
    veso_protocol_agent root;
    initVESOSimProtocolAgent(&root, nullptr);
    // Row seeds here are in mode 0, where the application corpus has them in mode 2.
    writeRowSeeds(target,
                  {{VESO_SIM_SUBPROTOCOL_CTRL, veso_sim_ctrl_cmd, VESO_SIM_CTRL_CMD_COUNT},
                   {VESO_SIM_SUBPROTOCOL_DATA, veso_sim_data_cmd, VESO_SIM_DATA_CMD_COUNT},
                   {VESO_SIM_SUBPROTOCOL_EVENT, veso_sim_event_cmd, VESO_SIM_EVENT_CMD_COUNT},
                   {VESO_SIM_SUBPROTOCOL_SETUP, veso_sim_setup_cmd, VESO_SIM_SETUP_CMD_COUNT}},
                  finishSimMessage, &root, 0);
    for (int mode : {0, 2}) {
        const std::string m = "-mode" + std::to_string(mode);
        writeSeed(target, "subscribe" + m, withPrefix((uint8_t)mode, simSubscribe(&root, mode)));
        writeSeed(target, "publish" + m, withPrefix((uint8_t)mode, simPublish(&root, mode)));
    }
    // There is no owning struct here as AppTree is, so the root is destroyed by hand, after the
    // last message that is built with it.
    destroyVESOSimProtocolAgent(&root);
}

// ---- a board's data commands on its data controller (reference 7) ----

void boardCorpus()
{
    // Covers the life of a board's variables: subscribe, publish, update, then the withdrawal of
    // both. The lists are made once, ahead of the loop, and both passes build from them, so the
    // two modes carry the same content.
    const std::string target = "sim_board";
    clearCorpus(target);
    veso_protocol_agent root;
    initVESOSimProtocolAgent(&root, nullptr);
    List<sim_subscribe_row> subscriptions({named(sim_subscribe_row{0, 0, 10, {}}, "HW_SBP"),
                                           named(sim_subscribe_row{120000, 0, 0, {}}, "SBP"),
                                           named(sim_subscribe_row{0x7fffffff, 0, 1, {}}, "HW_RESET")});
    List<sim_publish_row> publications({named(sim_publish_row{1200000, 100, {}}, "HW_DEFIB")});
    List<sim_update_entry> values({{0, 100, 3650}, {1, 0, 0x7fc00000}});
    // Two ids that count from 0 and one that is negative, so that the withdrawals also carry an id
    // that is not a position in a list.
    List<int32_t> ids({0, 1, -1});
    const sim_sub_sim_arg subscribe = {7, &subscriptions.array};
    const sim_sub_sim_arg publish = {7, &publications.array};
    const sim_upt_sim_arg update = {7, 0, &values.array};
    // One argument serves both unsubscribe and unpublish, since both take a list of ids and not of
    // rows.
    const sim_sub_sim_arg withdraw = {7, &ids.array};
    for (int mode : {0, 2}) {
        const std::string m = "-mode" + std::to_string(mode);
        // Captures by reference, so it always takes the mode and suffix of the current pass. The
        // std::function parameter lets one lambda accept the different builder calls below.
        auto seed = [&](const std::string& name, const std::function<int(char*, int*)>& build) {
            writeSeed(target, name + m, withPrefix((uint8_t)mode, built(name, build)));
        };
        seed("subscribe", [&](char* b, int* size) { return m_g_subscribe_simulator(&root, &mode, &subscribe, b, size); });
        seed("publish", [&](char* b, int* size) { return m_g_publish_simulator(&root, &mode, &publish, b, size); });
        seed("update", [&](char* b, int* size) { return m_g_update_simulator(&root, &mode, &update, b, size); });
        seed("unsubscribe",
             [&](char* b, int* size) { return m_g_unsubscribe_simulator(&root, &mode, &withdraw, b, size); });
        seed("unpublish", [&](char* b, int* size) { return m_g_unpublish_simulator(&root, &mode, &withdraw, b, size); });
    }
    destroyVESOSimProtocolAgent(&root);
}

// ---- the inter-service protocol, as the services exchange it ----

struct XServiceTree {
    // Hangs the application and the simulation root under one inter-service root, so that messages
    // of both families can be built and then given an address by xs.
    XServiceTree()
    {
        initVESOXServiceProtocolAgent(&xs, nullptr);
        veso_protocol_agent appRoot, simRoot;
        initVESOAppProtocolAgent(&appRoot, nullptr);
        addVESOProtocolAgentSubProtocol(&xs, &appRoot);
        initVESOSimProtocolAgent(&simRoot, nullptr);
        addVESOProtocolAgentSubProtocol(&xs, &simRoot);
        // Both pointers are fetched from the tree after the roots were added, because appRoot and
        // simRoot end with this constructor.
        app = getProtocolAgentSubProtocol(&xs, VESO_APP_PROTOCOL_ID);
        sim = getProtocolAgentSubProtocol(&xs, VESO_SIM_PROTOCOL_ID);
    }
    // The root was made by the inter-service protocol's own init function and has to go through
    // the matching destroy function, not the general one that AppTree uses.
    ~XServiceTree() { destroyVESOXServiceProtocolAgent(&xs); }
    veso_protocol_agent xs;
    veso_protocol_agent* app;
    veso_protocol_agent* sim;
};

// A finished inter-service message of mode with a request's address.
Bytes addressed(veso_protocol_agent* xs, Bytes message, int mode)
{
    // A fixed example address. Its numbers go into the committed seeds, so changing one changes
    // the seeds of the inter-service and aggregate targets.
    const interservice_msgaddr request = {0x01000002, 0x09000001, 3, 0x10000000, -1, -1};
    proto_msg_txrxarg arg = {};
    arg.buffer = message.data();
    arg.length = (int32_t)message.size();
    // The address is written into the by-value copy, and arg.length is not read back, so the
    // message keeps its length: the address goes into room that the finished message already has.
    // On failure the message is returned all the same, with failed set.
    check(insertXServiceMessageAddress(xs, mode, &arg, &request) == 0, "inter-service address");
    return message;
}

void xserviceCorpus()
{
    const std::string target = "xservice_protocol";
    clearCorpus(target);
    XServiceTree tree;
    // The two calls need different prefixes because they write to one folder: an application and a
    // simulation row with the same subprotocol number and code would otherwise share a file name.
    // These seeds carry no inserted address; the messages further down do.
    writeRowSeeds(target,
                  {{VESO_APP_SUBPROTOCOL_CTRL, veso_app_ctrl_cmd, VESO_APP_CTRL_CMD_COUNT},
                   {VESO_APP_SUBPROTOCOL_DATA, veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT},
                   {VESO_APP_SUBPROTOCOL_EVENT, veso_app_event_cmd, VESO_APP_EVENT_CMD_COUNT}},
                  finishAppMessage, tree.app, 0, "app-row");
    writeRowSeeds(target,
                  {{VESO_SIM_SUBPROTOCOL_CTRL, veso_sim_ctrl_cmd, VESO_SIM_CTRL_CMD_COUNT},
                   {VESO_SIM_SUBPROTOCOL_DATA, veso_sim_data_cmd, VESO_SIM_DATA_CMD_COUNT},
                   {VESO_SIM_SUBPROTOCOL_EVENT, veso_sim_event_cmd, VESO_SIM_EVENT_CMD_COUNT},
                   {VESO_SIM_SUBPROTOCOL_SETUP, veso_sim_setup_cmd, VESO_SIM_SETUP_CMD_COUNT}},
                  finishSimMessage, tree.sim, 2, "sim-row");
    // The message, its address and the prefix byte have to be of the same mode, so all three are
    // made from this one variable.
    for (int mode : {0, 1, 2}) {
        const std::string m = "-mode" + std::to_string(mode);
        // Bit 3: from a peer, through a link.
        const uint8_t local = (uint8_t)mode, fromLink = (uint8_t)(mode | 0x08);
        veso_protocol_agent* xs = &tree.xs;
        // In mode 2 the subscribe starts with 0x0A, that is 2 with bit 3 set, and the publish
        // below with plain 0x02. Both origins are thus seeded in each of the three modes.
        writeSeed(target, "subscribe" + m, withPrefix(fromLink, addressed(xs, appSubscribe(tree.app, mode), mode)));
        writeSeed(target, "publish" + m, withPrefix(local, addressed(xs, appPublish(tree.app, mode), mode)));
        writeSeed(target, "update" + m, withPrefix(fromLink, addressed(xs, appUpdate(tree.app, mode), mode)));
        writeSeed(target, "sim-subscribe" + m, withPrefix(local, addressed(xs, simSubscribe(tree.sim, mode), mode)));
    }
}

// ---- the aggregate protocol, as a relayed patient's agent receives it ----

// An aggregation of mode holding the complete messages.
Bytes aggregationOf(const std::vector<Bytes>& messages, int mode)
{
    // Starts with a zeroed header of the fixed size and appends the messages unchanged. They have
    // to be complete and already in the byte order of mode, since nothing here converts them.
    Bytes a(VESO_AGGREGATION_HEADER_SIZE);
    for (const Bytes& m : messages)
        a.insert(a.end(), m.begin(), m.end());
    // The total counts the header too. Messages of 40 and 60 bytes give the header size plus 100
    // and a count of 2; no messages give the header size and a count of 0.
    const int32_t total = (int32_t)a.size(), count = (int32_t)messages.size();
    const int16_t command = VESO_AGGREGATION_COMMAND;
    a[0] = (char)VESO_AGGREGATE_PROTOCOL_ID;
    a[1] = (char)VESO_PROTOCOL_NONE;
    // The fields are copied in host order first, with memcpy because a vector of char gives no
    // typed access to them. The conversions below then work on them in place.
    std::memcpy(a.data() + 2, &command, 2);
    std::memcpy(a.data() + 4, &total, 4);
    std::memcpy(a.data() + VESO_AGGREGATION_COUNT_OFFSET, &count, 4);
    // Has to follow the writes above, and has to run once: a second conversion would swap the
    // words back. The count gets its own call because the command header's conversion is not
    // relied on to reach it.
    protoCommandHeaderHostToNetwork(a.data(), mode);
    protoFourBytesHostToNetwork(a.data() + VESO_AGGREGATION_COUNT_OFFSET, mode);
    return a;
}

// The same seeds serve the aggregate protocol alone and a peer core-service
// agent's whole tree.
void aggregateCorpus()
{
    // The loop variable is a std::string, so that each literal can be passed on and joined with
    // names. Each target gets a tree of its own, and the two folders receive the same bytes.
    for (const std::string target : {"aggregate_protocol", "peer_agent"}) {
        clearCorpus(target);
        XServiceTree tree;
        for (int mode : {0, 4}) {
            const std::string m = "-mode" + std::to_string(mode);
            const Bytes subscribe = addressed(&tree.xs, appSubscribe(tree.app, mode), mode);
            const Bytes update = addressed(&tree.xs, appUpdate(tree.app, mode), mode);
            // The first and last message carry an inter-service address and the publish in the
            // middle does not, so one aggregation shows the receiver both cases.
            writeSeed(target, "relayed" + m,
                      withPrefix((uint8_t)mode, aggregationOf({subscribe, appPublish(tree.app, mode), update}, mode)));
            writeSeed(target, "empty" + m, withPrefix((uint8_t)mode, aggregationOf({}, mode)));
            // A message with no aggregation around it, for the path that an aggregate root takes
            // when the input is a plain message.
            writeSeed(target, "plain" + m, withPrefix((uint8_t)mode, update));
        }
    }
}

// ---- frames, as the physical layer sends them ----

// A layer whose one path hands what it sends to `sent`.
Bytes sent;
// Replaces what was captured before, so a caller has to copy sent before the next send. It is
// shared by FramingLayer and by the capture path that xbarCorpora adds to its cross bar.
int captureSend(commu_path*, vesocompathtxrxarg* arg)
{
    sent.assign(arg->buffer, arg->buffer + arg->length);
    // Claims that the whole message went out, so the layer sees neither an error nor a partial
    // send.
    return arg->length;
}

// An open path of the layer whose sends land in `sent`: its id.
int addCapturePath(vesophy* phy)
{
    commu_path record;
    std::memset(&record, 0, sizeof(record));
    // The record is zeroed, and 0 is a valid descriptor, so the socket has to be set to -1 to say
    // that there is none.
    record.identity.socket = -1;
    const int id = addCommunicationPath(phy, -1, &record);
    commu_path* p = getCommunicationPath(phy, id);
    p->send = captureSend;
    // Marked open last, once the send hook is in place, so that the path is not open without one.
    pathStateOf(p).store(VESO_PATH_OPEN);
    return id;
}

// Turns in-process messages into wire frames with the project's own sending code: a message goes
// in through sendToCommunicationPath and the frame is picked up from captureSend. A change to the
// framing thus reaches the seeds without a change here.
struct FramingLayer {
    FramingLayer()
    {
        initVESOPhy(&phy);
        id = addCapturePath(&phy);
    }
    ~FramingLayer() { destroyVESOPhy(&phy); }

    // The wire frame of an in-process message.
    Bytes frame(const std::string& what, Bytes message)
    {
        // Cleared first, so that a send that fails gives an empty frame and not the one captured
        // before it.
        sent.clear();
        // message is a copy because the layer gets a writable buffer; the caller's bytes stay as
        // they were.
        vesocompathtxrxarg arg = {nullptr, message.data(), (int32_t)message.size()};
        check(sendToCommunicationPath(&phy, id, &arg) > 0, what);
        return sent;
    }
    vesophy phy;
    int id = -1;
};

// The header is the struct as it lies in memory, in host order, with the payload directly behind
// it; the conversion to wire form is left to FramingLayer. The default nodes and flows are filler
// for the framing targets, while xbarCorpora passes its own.
Bytes inProcessData(uint32_t type, uint32_t mode, const Bytes& payload, uint32_t source = 1, uint32_t destination = 2,
                    uint32_t sourceFlow = 3, uint32_t destinationFlow = 4)
{
    dataxbar_txrx_header h;
    // Clears padding and fields that are not set below. Without it, stray stack bytes could get
    // into the seeds and make them differ between runs.
    std::memset(&h, 0, sizeof(h));
    h.frameType = type;
    h.groupingMode = mode;
    h.valid = 1;
    h.sourceNode = source;
    h.destinationNode = destination;
    h.sourceFlow = sourceFlow;
    h.destinationFlow = destinationFlow;
    Bytes b((const char*)&h, (const char*)&h + sizeof(h));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The counterpart of inProcessData for routing and connection-agent frames, whose header names no
// nodes or flows.
Bytes inProcessShort(uint32_t type, uint32_t mode, const Bytes& payload)
{
    const dataxbar_txrx_short_header h = {type, mode, 0};
    Bytes b((const char*)&h, (const char*)&h + sizeof(h));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Makes four frames once and feeds three targets from them: phy_stream and client_stream get them
// behind a control byte, phy_frame gets bare frames with no byte in front.
void frameCorpora()
{
    FramingLayer layer;
    AppTree tree;
    const Bytes data = layer.frame("data frame", inProcessData(DATAXBAR_FRAME_DATA, 2, appSubscribe(tree.app, 2)));
    // With parentheses this is eight bytes of value 1; braces would make two bytes, 8 and 1. The
    // payloads of this and the next two frames are filler, since the framing is what these targets
    // look at.
    const Bytes flow = layer.frame("flow-control frame", inProcessData(DATAXBAR_FRAME_FLOW_CONTROL, 2, Bytes(8, 1)));
    const Bytes routing = layer.frame("routing frame", inProcessShort(DATAXBAR_FRAME_ROUTING, 2, Bytes(16, 2)));
    const Bytes agent =
        layer.frame("connection-agent frame", inProcessShort(DATAXBAR_FRAME_CONNECTION_AGENT, 0, Bytes(12, 3)));

    std::string target = "phy_stream";
    clearCorpus(target);
    Bytes all;
    for (const Bytes* f : {&data, &flow, &routing, &agent})
        all.insert(all.end(), f->begin(), f->end());
    writeSeed(target, "each-kind-whole", withPrefix(0x00, all));
    writeSeed(target, "data-byte-by-byte-with-peer", withPrefix(0x81, data));
    Bytes two = data;
    two.insert(two.end(), flow.begin(), flow.end());
    writeSeed(target, "data-and-flow-in-7s", withPrefix(0x07, two));
    // The last 10 bytes are left out, so the total in the frame's header promises more than the
    // input delivers and the reader is left waiting within a frame.
    writeSeed(target, "data-stalling-in-5s-midway", withPrefix(0x45, Bytes(data.begin(), data.end() - 10)));
    const char policy[] = "<policy-file-request/>";
    // sizeof counts the terminating zero, so the request is its 22 characters and a zero byte, 23
    // in all, behind the control byte.
    writeSeed(target, "policy-request", withPrefix(0x00, Bytes(policy, policy + sizeof(policy))));

    // What a client reads: the same frames, whole, cut and stalled, and a
    // header whose total leaves no room for a message.
    target = "client_stream";
    clearCorpus(target);
    writeSeed(target, "data-and-flow-whole", withPrefix(0x00, two));
    writeSeed(target, "data-byte-by-byte", withPrefix(0x01, data));
    writeSeed(target, "flow-in-3s-with-time-outs", withPrefix(0x43, flow));
    writeSeed(target, "data-stalling-midway", withPrefix(0x45, Bytes(data.begin(), data.end() - 10)));
    // A real header with nothing behind it. Only its first four bytes are changed, so what the
    // reader can object to is the total and not some other field.
    Bytes empty(data.begin(), data.begin() + DATAXBAR_PHY_HEADER_SIZE);
    // The total is a big-endian word in the first four bytes. The header size fits into the last
    // of them, so 32 becomes 00 00 00 20 in hex: a frame exactly as long as its header.
    empty[0] = empty[1] = empty[2] = 0;
    empty[3] = (char)DATAXBAR_PHY_HEADER_SIZE;
    writeSeed(target, "total-of-32", withPrefix(0x00, empty));

    target = "phy_frame";
    clearCorpus(target);
    writeSeed(target, "data", data);
    writeSeed(target, "flow-control", flow);
    for (int mode : {0, 1}) {
        Bytes b = appUpdate(tree.app, mode);
        const size_t payload = b.size();
        // The buffer grows by the header's size before the call, since the header needs room in
        // it: a payload of 60 bytes gives a buffer of 92, and 60 is passed separately as the
        // payload's length.
        b.resize(payload + DATAXBAR_PHY_HEADER_SIZE);
        const int n = msgAttachPhyHeader(b.data(), (int)b.size(), (int)payload, mode);
        check(n > 0, "attached frame");
        b.resize(n > 0 ? (size_t)n : 0);
        writeSeed(target, "attached-mode" + std::to_string(mode), b);
    }
}

// ---- messages a client library receives ----

void putWord(Bytes& b, uint32_t w)
{
    // The highest byte goes first whatever the machine's own order is: 0x00000102 becomes 00 00 01
    // 02. The client messages are written by hand in this form and not by the project's builders.
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back((char)(w >> shift));
}

// Sends the float's bit pattern as a word, copied with memcpy because reading a float through an
// integer pointer is undefined: 1.0f becomes 3F 80 00 00.
void putFloat(Bytes& b, float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof(w));
    putWord(b, w);
}

// A server's application message: the 12-byte header, then the words.
Bytes serverAppMessage(uint8_t sub, uint16_t command, const Bytes& body)
{
    // The command sits in bytes 10 and 11, high byte first, so 0x106 ends the header with 01 06.
    // Of the rest just the first byte and the subprotocol are set.
    Bytes m = {1, (char)sub, 0, 0, 0, 0, 0, 0, 0, 0, (char)(command >> 8), (char)command};
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

Bytes words(std::initializer_list<uint32_t> list)
{
    Bytes b;
    for (uint32_t w : list)
        putWord(b, w);
    return b;
}

// A text field of fixed width, padded with zeros: HR in a field of 32 is two letters and 30 zeros.
// A longer text is cut to the width and then has no terminating zero.
Bytes idField(const std::string& id, size_t size)
{
    Bytes b(id.begin(), id.end());
    b.resize(size, 0);
    return b;
}

// One message of the client_messages input: length, kind, bytes.
void appendClientMessage(Bytes& input, bool flow, const Bytes& message)
{
    // The length takes two bytes, high byte first, so a message may have at most 65535 bytes. The
    // five-word message of the handshake has 20 bytes and becomes 00 14 01 and then its words.
    input.push_back((char)(message.size() >> 8));
    input.push_back((char)message.size());
    input.push_back(flow ? 1 : 0);
    input.insert(input.end(), message.begin(), message.end());
}

// One seed is a whole conversation. The short seed stops after the handshake; the long one starts
// with the same handshake, so that its later messages meet a client that has a simulator, and not
// one that is still waiting.
void clientMessagesCorpus()
{
    const std::string target = "client_messages";
    clearCorpus(target);
    const uint32_t sim = 77;
    // The simulator's number, 77, is repeated in most of the bodies below. The two have to stay
    // the same if those messages are to concern the simulator listed here.
    Bytes list = words({1, sim, 11, 5});
    putFloat(list, 1.0f);
    const Bytes name = idField("Demo", 128);
    list.insert(list.end(), name.begin(), name.end());
    Bytes handshake;
    appendClientMessage(handshake, true, words({1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3}));
    appendClientMessage(handshake, false, serverAppMessage(1, 0x02, list));
    writeSeed(target, "handshake-started", handshake);

    Bytes all = handshake;
    // The 3 is the number of records that follow and has to be kept in step with the list of names
    // below. A record is three words, a float and a field of 32, 48 bytes.
    Bytes subscribed = words({sim, 3});
    for (const char* id : {"HR", "N", "W"}) {
        const Bytes record = words({5, 0, 0});
        subscribed.insert(subscribed.end(), record.begin(), record.end());
        putFloat(subscribed, 3.9f);
        const Bytes field = idField(id, 32);
        subscribed.insert(subscribed.end(), field.begin(), field.end());
    }
    appendClientMessage(all, false, serverAppMessage(2, 0x106, subscribed));
    // As above but without the float: the 2 counts the records, each of 12 + 32 = 44 bytes.
    Bytes published = words({sim, 2});
    for (const char* id : {"OUT", "GONE"}) {
        const Bytes record = words({9, 0, 0});
        published.insert(published.end(), record.begin(), record.end());
        const Bytes field = idField(id, 32);
        published.insert(published.end(), field.begin(), field.end());
    }
    appendClientMessage(all, false, serverAppMessage(2, 0x107, published));
    // The same update in three modes. The 2 counts the pairs of id and value that follow: 5 with
    // 72.5 and 6 with -3.9. The first id is already in the list of words, which is why just one
    // putWord follows.
    for (uint32_t mode : {0u, 2u, 1u}) {
        Bytes update = words({sim, mode, 2, 5});
        putFloat(update, 72.5f);
        putWord(update, 6);
        putFloat(update, -3.9f);
        appendClientMessage(all, false, serverAppMessage(2, 0x08, update));
    }
    Bytes speed = words({sim});
    putFloat(speed, 4.0f);
    putWord(speed, 1);
    appendClientMessage(all, false, serverAppMessage(3, 0x117, speed));
    // The flag goes on and then off, and the message after the loop repeats the off state with its
    // last word 0, so that the client meets changes in both directions.
    for (uint32_t flag : {1u, 0u})
        appendClientMessage(all, false, serverAppMessage(3, 0x113, words({sim, flag, 1})));
    appendClientMessage(all, false, serverAppMessage(3, 0x113, words({sim, 0, 0})));
    for (uint16_t command : {0x112, 0x115, 0x114})
        appendClientMessage(all, false, serverAppMessage(3, command, words({sim, 1})));
    appendClientMessage(all, false, serverAppMessage(3, 0x111, words({sim, 12, 1})));
    // This command is sent twice, with four words and then with three, so that a client has to
    // cope with the last word being absent.
    appendClientMessage(all, false, serverAppMessage(2, 0x102, words({0, 4, 8, 3})));
    appendClientMessage(all, false, serverAppMessage(2, 0x102, words({0, 4, 8})));
    appendClientMessage(all, false, serverAppMessage(2, 0x150, words({21, 3, 8, 1})));
    appendClientMessage(all, false, serverAppMessage(2, 0x103, words({8, 0})));
    // A text field of 128 bytes comes first here and the words after it, the reverse of the record
    // messages above.
    Bytes version = idField("5.1.8", 128);
    const Bytes tail = words({0, 1});
    version.insert(version.end(), tail.begin(), tail.end());
    appendClientMessage(all, false, serverAppMessage(2, 0x151, version));
    writeSeed(target, "every-message", all);
}

// ---- flow-control messages ----

// A cross bar P with the target's cross bar X as its neighbour and a tx/rx
// agent for it that is never started. The agent hands what P's senders
// send straight to the path of its route: a path of P's layer without a
// socket whose outgoing queue never waits, so that a message that did not
// come is a failed seed, not a take that waits for ever. What the queue
// holds is read back the way X's agent delivers it, in the flow-header
// form of X's incoming thread, as arrived on X's path 40.
struct FlowControlSender {
    dataxbar xbar;
    dataxbar_txrxagent* agent = nullptr;
    commu_path* path = nullptr;

    FlowControlSender()
    {
        // Zeroed first, so that the fields not named below have a defined value when the cross bar
        // is set up.
        vesodataxbarinitarg arg;
        std::memset(&arg, 0, sizeof(arg));
        arg.id = kFuzzPeer;
        arg.type = VESO_XBAR_TYPE_CORE_SERVER;
        std::strcpy(arg.name, "Seed cross bar");
        arg.ownAddress = 0x7F000001;
        check(initVESODataXBar(&xbar, &arg) == 0, "the seed cross bar");
        veso_data_tunnel_initarg queue = {0, 0, 0, 0, VESO_TUNNEL_BOTH_DIRECTIONS, VESO_TUNNEL_NO_WAIT, 0, 0};
        commu_path record;
        std::memset(&record, 0, sizeof(record));
        record.identity.socket = -1;
        // The layer frees the queue with the path.
        record.outgoing = createCommunicationDataTunnel(&queue);
        const int id = record.outgoing != nullptr ? addCommunicationPath(&xbar.phy, -1, &record) : -1;
        path = getCommunicationPath(&xbar.phy, id);
        check(path != nullptr, "the seed cross bar's path");
        check(addDataXBarNeighbor(&xbar.routing, kFuzzXBar, VESO_XBAR_TYPE_CORE_SERVER, id) == 1,
              "the seed neighbour");
        agent = createDataXBarTxRxArrayAgent(&xbar.agents, kFuzzPeer, kFuzzXBar);
        dataxbar_txrxagent_initarg init = {kFuzzPeer, kFuzzXBar, &xbar};
        check(agent != nullptr && initDataXBarTxRxAgent(agent, &init) == 0, "the seed tx/rx agent");
    }
    ~FlowControlSender()
    {
        stopVESODataXBar(&xbar);
        destroyVESODataXBar(&xbar);
    }

    // A flow to X, with its remote flow id when it is not -1.
    int flow(int32_t remoteFlow)
    {
        // A requester passes -1, as it does not know a flow on the other side yet, and its
        // destination is then left unset. A responder passes the flow it answers.
        const int f = addDataXBarFlow(&xbar.flowControl, kFuzzXBar, -1, -1);
        check(f >= 0, "a seed flow");
        if (remoteFlow != -1)
            setDataXBarFlowDestination(&xbar.flowControl, f, remoteFlow, -1);
        return f;
    }

    // What the sender sent, as X's incoming thread takes it.
    Bytes sent(const std::string& what, int result)
    {
        // result is the return value of the send call written in the argument list, so the message
        // is already in the path's queue when this body starts. Within this struct the name hides
        // the capture buffer of the same name.
        check(result == 0, what);
        Bytes b(DATAXBAR_FC_BUFFER_SIZE);
        vesocompathtxrxarg arg = {nullptr, b.data(), DATAXBAR_FC_TAKE_CAPACITY};
        // The tunnel's send is the taking side: it fills arg from the queue. The length test makes
        // sure that a whole header arrived before one is copied out below.
        bool taken = path != nullptr && path->outgoing->send(path->outgoing, 1, &arg) > 0 &&
                     arg.length >= (int32_t)sizeof(dataxbar_txrx_header);
        if (taken) {
            // X's layer stamps the path the frame arrived on.
            dataxbar_txrx_header h;
            // Copied out, changed and copied back, since the buffer is plain char with no promise
            // of the header's alignment.
            std::memcpy(&h, b.data(), sizeof(h));
            h.pathId = kFuzzPeerPath;
            std::memcpy(b.data(), &h, sizeof(h));
        }
        // Puts the stamped message into the agent's tunnel and takes it out again through the
        // agent, which leaves the flow-header form in b. Because of the short-circuit nothing is
        // taken from the agent unless something was put in, so a failed step ends as a failed
        // check.
        taken = taken && agent->tunnel.receive(&agent->tunnel, 0, &arg) >= 0 &&
                recvFromDataXBarTxRxAgent(agent, 0, &arg) > 0;
        check(taken, what);
        // arg.length is now the length the agent reported and no longer that of the frame; a
        // failure gives an empty message.
        b.resize(taken ? (size_t)arg.length : 0);
        return b;
    }
};

// A client's message as its tx/rx agent hands it on: the client's routing
// words replaced by its sub id and flow, the body words a client library
// writes.
Bytes clientMessage(int32_t flow, std::initializer_list<int32_t> body)
{
    // Written field by field because no flow-control sender runs on the client's side here. Header
    // and body stay in host order, the form in which the cross bar reads them after its agent.
    dataxbar_flow_header h;
    std::memset(&h, 0, sizeof(h));
    h.kind = DATAXBAR_FLOW_CONTROL;
    h.pathId = kFuzzClientPath;
    h.sourceNode = (uint32_t)kFuzzClient;
    h.destinationNode = (uint32_t)kFuzzXBar;
    h.sourceFlow = (uint32_t)-1;
    h.destinationFlow = (uint32_t)flow;
    h.groupingMode = 2;
    Bytes b(sizeof(h));
    std::memcpy(b.data(), &h, sizeof(h));
    // The words go in as they lie in memory; putWord would be wrong here, as it writes network
    // order.
    for (int32_t w : body) {
        char raw[4];
        std::memcpy(raw, &w, sizeof(w));
        b.insert(b.end(), raw, raw + 4);
    }
    return b;
}

// Joins messages to one input, in the order given. It takes pointers, so a message can be named
// twice without being copied into the list, as peer-request-twice does.
Bytes records(std::initializer_list<const Bytes*> messages)
{
    Bytes input;
    for (const Bytes* m : messages)
        appendFuzzRecord(&input, *m);
    return input;
}

void flowControlCorpus()
{
    const std::string target = "flow_control";
    clearCorpus(target);
    FlowControlSender p;
    dataxbarflowcontrol* fc = &p.xbar.flowControl;
    // A variable because the policy call takes a pointer to its argument.
    int32_t service = DATAXBAR_CLIENT_SERVICE;
    const int requester = p.flow(-1);
    setDataXBarFlowPolicy(fc, requester, DATAXBAR_POLICY_SERVICE, &service);
    const Bytes request = p.sent("a request", sendDataXBarFlowControlFlowReq(fc, requester));
    // X's flow 1 is the one the target leaves waiting for a confirm.
    const int responder = p.flow(1);
    const Bytes confirm = p.sent("a confirm", sendDataXBarFlowControlReqConfirm(fc, responder, 1));
    // Confirm, alive and removal go out on one flow, and each is taken from the queue before the
    // next is sent. sent takes a single message, so sending two in a row would give the second
    // call the first message.
    const Bytes alive = p.sent("an alive message", sendDataXBarFlowControlFlowAliveAck(fc, responder));
    const Bytes removal = p.sent("a removal", sendDataXBarFlowControlFlowRemovalReq(fc, responder));

    writeSeed(target, "peer-request", records({&request}));
    writeSeed(target, "peer-confirm", records({&confirm}));
    writeSeed(target, "peer-confirm-alive-removal", records({&confirm, &alive, &removal}));
    // The second copy meets a cross bar that already acted on the first, which is the case of a
    // repeated or resent request.
    writeSeed(target, "peer-request-twice", records({&request, &request}));
    // The target's client flow is flow 0.
    const Bytes clientRequest = clientMessage(0, {DATAXBAR_FC_REQUEST, -1, -1, -1, DATAXBAR_CLIENT_SERVICE});
    const Bytes clientAlive = clientMessage(0, {DATAXBAR_FC_ALIVE, -1, -1, -1, -1});
    const Bytes clientRemoval = clientMessage(0, {DATAXBAR_FC_REMOVAL, -1, -1, -1, -1});
    writeSeed(target, "client-request-alive-removal", records({&clientRequest, &clientAlive, &clientRemoval}));

    // Each body a word short and a word long, a kind past the action table
    // and a header without a body: none of them may act.
    Bytes offByAWord;
    for (const Bytes* m : {&request, &confirm, &alive, &removal}) {
        // A body of n bytes becomes one of n - 4 and one of n + 4, with the header unchanged. Four
        // messages in two lengths make eight records in this one seed.
        const Bytes shorter(m->begin(), m->end() - 4);
        Bytes longer = *m;
        longer.insert(longer.end(), 4, (char)0xFF);
        appendFuzzRecord(&offByAWord, shorter);
        appendFuzzRecord(&offByAWord, longer);
    }
    writeSeed(target, "bodies-a-word-off", offByAWord);
    Bytes pastTheTable = request;
    const int32_t kind = DATAXBAR_FC_ALIVE + 1;
    // The kind is the first word of the body, so it lies directly behind the flow header. The rest
    // of the request is kept, which leaves the kind as the one thing wrong with it.
    std::memcpy(pastTheTable.data() + sizeof(dataxbar_flow_header), &kind, sizeof(kind));
    const Bytes headerOnly(request.begin(), request.begin() + sizeof(dataxbar_flow_header));
    writeSeed(target, "kind-past-the-table-and-no-body", records({&pastTheTable, &headerOnly}));
}

// ---- the identity messages and routing announcements of a peer server ----

// Server 2's cross bar, as the fuzz targets' server 1 hears it: its
// identity and confirm as its connection agent sends them, and its three
// announcements as its routing agent queues them, with its daemons
// configured (never started), two neighbours and a route. Byte 0 of each
// seed is the target's own.
void xbarCorpora()
{
    FramingLayer layer;
    // unique_ptr frees the memory and nothing else, so destroyVESODataXBar at the end still has to
    // run while the object exists.
    auto xbar = std::make_unique<dataxbar>();
    vesodataxbarinitarg arg;
    std::memset(&arg, 0, sizeof(arg));
    arg.id = 0x00020000;
    arg.type = VESO_XBAR_TYPE_CORE_SERVER;
    check(initVESODataXBar(xbar.get(), &arg) == 0, "cross bar");
    uint32_t loop = 0x7F000003, group = 0xEF00007B;
    // Both calls return the fixed path id of their daemon on success, which is what is compared.
    // The multicast daemon's id is used again below as the path of the second neighbour.
    check(setDataXBarUDPMCastDaemon(xbar.get(), &group, 55558, &loop) == VESOPHY_UDP_MCAST_DAEMON &&
              setDataXBarTCPDaemon(xbar.get(), &loop, 55560) == VESOPHY_TCP_DAEMON,
          "daemons");

    std::string target = "conn_identity";
    clearCorpus(target);
    // The path belongs to the cross bar's own layer, not to the FramingLayer above, so what the
    // connection agent sends on it arrives in sent as a finished frame.
    const int path = addCapturePath(&xbar->phy);
    sent.clear();
    check(sendDataXBarConnectionAgentIdentity(&xbar->connectionAgent, path) > 0, "identity");
    // Copied at once, because the confirm sent next replaces the contents of sent.
    const Bytes identity = sent;
    sent.clear();
    check(sendDataXBarConnectionAgentIdentityConfirm(&xbar->connectionAgent, path) > 0, "identity confirm");
    const Bytes confirm = sent;
    // Two messages are spread over five seeds by the control byte: the identity under 0, 1 and 2,
    // the confirm under 0 and 1. What is tested is thus how the same bytes are taken in different
    // states.
    writeSeed(target, "identity-accepted", withPrefix(0x00, identity));
    writeSeed(target, "identity-already-connected-elsewhere", withPrefix(0x02, identity));
    writeSeed(target, "confirm-expected", withPrefix(0x01, confirm));
    writeSeed(target, "identity-while-waiting-for-confirm", withPrefix(0x01, identity));
    writeSeed(target, "confirm-unasked", withPrefix(0x00, confirm));

    target = "routing";
    clearCorpus(target);
    dataxbar_mac_network* net = &xbar->routing;
    check(addDataXBarNeighbor(net, 0x00030000, VESO_XBAR_TYPE_CORE_SERVER, path) == 1 &&
              addDataXBarNeighbor(net, 0x00040000, VESO_XBAR_TYPE_CORE_SERVER, VESOPHY_UDP_MCAST_DAEMON) == 1,
          "neighbours");
    // The next hop and the path are those of the first neighbour added above, so the route table
    // announces a destination that lies behind a known neighbour.
    vesocrosstable route = {0x00050000, 0x00030000, path, 2, DATAXBAR_ROUTE_LIFE, 0};
    check(addDataXBarRoute(net, &route) == 1, "route");
    // Route lock first, then neighbour lock, and released in reverse, the order that
    // forgetNeighbours in FuzzXBar.h keeps as well. Taking them the other way round in one place
    // could deadlock two threads.
    lockForWrite(&net->routeLock);
    lockForWrite(&net->neighborLock);
    // Queues the announcements in this order. && stops at the first failure, so the later ones are
    // then not queued and their takes below fail too.
    check(sendDataXBarRoutingSelfclaim(net) > 0 && sendDataXBarRoutingNodeList(net) > 0 &&
              sendDataXBarRoutingTable(net) > 0,
          "announcements");
    unlockFromWrite(&net->neighborLock);
    unlockFromWrite(&net->routeLock);
    // Woken, the queue's takes no longer wait: an announcement that was not
    // queued is a failed seed, not a take that waits for ever.
    net->tunnel.wake(&net->tunnel);
    // The names follow the order in which the announcements were queued above. Nothing in the
    // message is compared with its name, so the two orders have to be changed together.
    for (const char* name : {"selfclaim", "node-list", "route-table"}) {
        Bytes message(VESOPHY_BUFFER_SIZE);
        vesocompathtxrxarg queued = {nullptr, message.data(), 10236};
        // As with the path's queue in FlowControlSender, the tunnel's send is the take.
        const int n = net->tunnel.send(&net->tunnel, 1, &queued);
        check(n > 0, name);
        message.resize(n > 0 ? (size_t)n : 0);
        // The queue holds the in-process form, so the message still goes through the framing layer
        // to become what a peer puts on the wire.
        const Bytes framed = layer.frame(name, message);
        writeSeed(target, std::string(name) + "-from-the-group", withPrefix(0x01, framed));
        writeSeed(target, std::string(name) + "-from-a-neighbour", withPrefix(0x00, framed));
    }

    // Server 2's data frames on server 1's first client flow (sub id 1,
    // flow 1), which server 2 is no end of: a whole forged frame of values
    // for the client, and a subscribe as if the client had sent it.
    AppTree tree;
    // A client's number is its server's with the sub id in the low bits: 0x00010000 with sub id 1
    // is 0x00010001.
    const uint32_t server1 = 0x00010000, client = server1 | 1;
    // Already a complete wire frame, from server 1 to its client. It becomes the payload of a
    // second frame below, whose source is server 2, so the inner header names another sender than
    // the outer one.
    const Bytes values = layer.frame("values", inProcessData(DATAXBAR_FRAME_DATA, 0, appUpdate(tree.app, 0), server1,
                                                             client, 1, 1));
    writeSeed(target, "forged-frame-for-a-client-from-a-neighbour",
              withPrefix(0x00, layer.frame("forged frame", inProcessData(DATAXBAR_FRAME_DATA, 0, values, arg.id,
                                                                         client, 1, 1))));
    // Here nothing is nested: the frame itself names the client as its source, although it comes
    // from server 2.
    writeSeed(target, "data-as-a-client-from-a-neighbour",
              withPrefix(0x00, layer.frame("data as a client", inProcessData(DATAXBAR_FRAME_DATA, 0,
                                                                             appSubscribe(tree.app, 0), client,
                                                                             server1, 1, 1))));
    destroyVESODataXBar(xbar.get());
}

// ---- documents ----

std::string fileText(const fs::path& path)
{
    // Opened in binary so that the bytes reach the corpus unchanged. A file that cannot be opened
    // is reported and gives an empty text, in which seedDocuments then finds no document either.
    std::ifstream in(path, std::ios::binary);
    check(in.good(), path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The JSON documents of a seed file: every '{ ... }' literal.
std::vector<std::string> seedDocuments(const fs::path& path)
{
    const std::string text = fileText(path);
    std::vector<std::string> documents;
    size_t at = 0;
    // Looks for a quote directly followed by a brace, so other SQL literals are passed over. A
    // document that has a space or a line break between the two is not found.
    while ((at = text.find("'{", at)) != std::string::npos) {
        const size_t end = text.find("}'", at);
        // A literal that is not closed ends the search; the documents found before it are kept.
        if (end == std::string::npos)
            break;
        // Drops both quotes and keeps both braces. In x'{"a":1}' the start is found at 1 and the
        // end at 8, so 7 characters from position 2 are taken: {"a":1}. The text is not unescaped,
        // and a }' inside a document would end it early.
        documents.push_back(text.substr(at + 1, end - at));
        at = end + 2;
    }
    check(!documents.empty(), "documents of " + path.string());
    return documents;
}

Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// These targets read plain text, so the seeds are written without a control byte in front.
void documentCorpora(const fs::path& repository)
{
    std::string target = "model_data";
    clearCorpus(target);
    const char* names[] = {"scenario", "snapshot"};
    int i = 0;
    // The first two documents take the given names and later ones a number that goes on counting,
    // so the third would be document2.
    for (const std::string& d : seedDocuments(repository / "db/seed/01-demo-scenario.sql"))
        writeSeed(target, i < 2 ? names[i++] : "document" + std::to_string(i++), bytesOf(d));

    // The seeded documents, and one as a running patient's is written: a
    // held value, a kept variable whose name holds a ".", two drugs and a
    // drug element without "Ce".
    target = "patient_snapshot";
    clearCorpus(target);
    // Started again from 0, or the second target would go on counting and miss the two names.
    i = 0;
    for (const std::string& d : seedDocuments(repository / "db/seed/01-demo-scenario.sql"))
        writeSeed(target, i < 2 ? names[i++] : "document" + std::to_string(i++), bytesOf(d));
    writeSeed(target, "running",
              bytesOf("{\n    \"patient_time\": \"12\",\n    \"serialization_version\": \"1\",\n"
                      "    \"model\": {\n        \"BP_SYS\": \"#98.599998474121094\",\n"
                      "        \"HR\": \"72.000007629394531\",\n        \"HRCLK\": \"0\"\n    },\n"
                      "    \"patient\": {\n        \"COND\": \"#3\",\n        \"CARDIAC.ARREST\": \"1\"\n    },\n"
                      "    \"active_drugs\": [\n        {\n            \"name\": \"fentanyl\",\n"
                      "            \"X1\": \"0.5\",\n            \"X2\": \"0.25\",\n"
                      "            \"X3\": \"0.125\",\n            \"Ce\": \"0.00999999978\",\n"
                      "            \"infusionRate\": \"0\"\n        },\n        {\n"
                      "            \"name\": \"propofol\",\n            \"X1\": \"1\",\n"
                      "            \"X2\": \"2\",\n            \"X3\": \"3\",\n"
                      "            \"infusionRate\": \"0\"\n        }\n    ]\n}\n"));

    target = "drug_config";
    clearCorpus(target);
    // One name for whatever the loop finds, as the file is taken to hold a single document; with
    // several, the last would be the one that stays.
    for (const std::string& d : seedDocuments(repository / "db/seed/02-adult-drugs.sql"))
        writeSeed(target, "adult", bytesOf(d));

    // The layout scripts/run.sh writes, with example values.
    target = "service_config";
    clearCorpus(target);
    // Shared by the two documents below. The example password holds a space, a quote and a
    // backslash, which are plain text in XML but need care wherever the value is quoted again.
    const std::string settings = "  <database_name>pelorin</database_name>\n"
                                 "  <database_host>127.0.0.1</database_host>\n"
                                 "  <database_port>5432</database_port>\n"
                                 "  <database_user>pelorin</database_user>\n"
                                 "  <database_password>a b'c\\d</database_password>\n";
    writeSeed(target, "run", bytesOf("<?xml version=\"1.0\"?>\n<simulator>\n" + settings +
                                     "  <rest_net_interface>lo</rest_net_interface>\n"
                                     "  <coreservice_ip>127.0.0.1</coreservice_ip>\n</simulator>\n"));
    // Differs from the first in having the two optional time-outs and the word auto where the
    // first has an address.
    writeSeed(target, "auto-with-timeout", bytesOf("<?xml version=\"1.0\"?>\n<simulator>\n" + settings +
                                                   "  <database_connect_timeout>5</database_connect_timeout>\n"
                                                   "  <database_statement_timeout>10</database_statement_timeout>\n"
                                                   "  <rest_net_interface>lo</rest_net_interface>\n"
                                                   "  <coreservice_ip>auto</coreservice_ip>\n</simulator>\n"));
}

// ---- the log protocol, as the log engine receives it ----

void logCorpus()
{
    using namespace com_zir::logengine;
    const std::string target = "log_protocol";
    clearCorpus(target);
    // A block of 20 bytes: two words, the first of them the block's own size, then 9 characters
    // and 3 bytes left zero.
    char ident[20] = {};
    const int32_t identWords[] = {20, 3};
    std::memcpy(ident, identWords, sizeof(identWords));
    std::memcpy(ident + 8, "source-01", 9);
    // core points to ident, and each argument below points to core, so both have to stay in place
    // until the last message is built.
    log_msg_temp core = {};
    core.ident = ident;
    core.reference = VESO_LOG_NO_REFERENCE;
    core.timestamp = {2026, 12, 16, 3, 4, 5, 0, 1.5f, 2500.0f};
    core.refs = {7, 8};

    List<log_patdata_sample> samples({{1.25f, 0}, {98.0f, 1}});
    List<log_patctg_record> ctg({{5, 0x8C8C8C8C, 0x50505050, 20}});
    List<log_patnecktraction_record> neck({{9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0}}});
    List<uint8_t> ids({VESO_LOG_SUBPROTOCOL_PATIENT, VESO_LOG_SUBPROTOCOL_SIME});
    // samples, ctg, neck and ids are made outside the loop and shared by both passes.
    for (int mode : {0, 4}) {
        const std::string m = "-mode" + std::to_string(mode);
        // Generic over builder and argument because each builder has its own argument struct. arg
        // is taken by value, so a temporary can be passed and its address is good during the call.
        auto seed = [&](const std::string& name, auto builder, auto arg) {
            writeSeed(target, name + m, withPrefix((uint8_t)mode, built(name, [&](char* b, int* size) {
                                                       // A fresh copy for each build, since the builder
                                                       // takes the mode by pointer and a change to it may
                                                       // not reach the next message.
                                                       int used = mode;
                                                       return builder(nullptr, &used, &arg, b, size);
                                                   })));
        };
        seed("physiology", m_g_log_patdata, log_patdata_arg{&core, 0, &samples.array});
        seed("ctg", m_g_log_patctgtracings, log_patctg_arg{&core, &ctg.array});
        seed("neck", m_g_log_patnecktraction, log_patnecktraction_arg{&core, &neck.array});
        seed("pat-start", m_g_log_pat_start, log_patops_arg{&core, 1});
        seed("pat-bookmark", m_g_log_pat_bookmark, log_patbm_arg{&core, 1, 5, "mark"});
        seed("pat-onset", m_g_log_pat_onset, log_patonset_arg{&core, 80, 1000.0f, "HR"});
        seed("pat-condition", m_g_log_pat_condapply, log_patcond_arg{&core, 0x7FFFFFFF, 7, "asthma"});
        seed("drug", m_g_log_drug, log_drug_arg{&core, 1.0f, 2, "Adrenaline"});
        seed("drug-mega", m_g_log_drug_mega, log_drugmega_arg{&core, 1, 2, "Oxy", 3, 4, "abcd", 2, "ef"});
        seed("drug-reset", m_g_log_drug_reset, log_drugreset_arg{&core, "X"});
        seed("sime-pacing", m_g_log_sime_pacing, log_sime_pacing_arg{&core, 5, 70});
        seed("sime-cprreport", m_g_log_sime_cprreport, log_sime_cprreport_arg{&core, {}});
        seed("ctrl-subscribe", m_g_log_subscribe_log, log_sublog_arg{&core, 7, 2, &ids.array});
        seed("ctrl-subscribe-all", m_g_log_unsubscribe_log, log_sublog_arg{&core, 7, VESO_LOG_NO_REFERENCE, nullptr});
        seed("user-note", m_g_log_user_note, log_user_arg{&core, 4, "abc"});
        // A second helper, because these two builders take the core header itself and not a struct
        // that points to it.
        auto ctrl = [&](const std::string& name, auto builder) {
            writeSeed(target, name + m, withPrefix((uint8_t)mode, built(name, [&](char* b, int* size) {
                                                       int used = mode;
                                                       return builder(nullptr, &used, &core, b, size);
                                                   })));
        };
        ctrl("ctrl-register", m_g_log_register_datasrc);
        ctrl("ctrl-unregister", m_g_log_unregister_datasrc);

        // An embedded log: a drug-mega message from its core header on.
        log_drugmega_arg mega{&core, 1, 2, "Oxy", 3, 4, "abcd", 2, "ef"};
        const Bytes whole = built("embedded body", [&](char* b, int* size) {
            int used = mode;
            return m_g_log_drug_mega(nullptr, &used, &mega, b, size);
        });
        // The offset of the part to embed: the log header, the 20 bytes of ident and the timestamp
        // are left behind.
        const size_t bodyAt = VESO_LOG_HEADER_SIZE + sizeof(ident) + VESO_LOG_TIMESTAMP_SIZE;
        // The minimum keeps the start within the message. When the build failed, whole is empty,
        // the offset becomes 0 and the body is empty too.
        const Bytes body(whole.begin() + (long)std::min(bodyAt, whole.size()), whole.end());
        // The argument points into body, which lives to the end of this pass and so outlasts the
        // call.
        seed("user-embedded", m_g_log_user_embeddedlog, log_user_arg{&core, (int32_t)body.size(), body.data()});
    }
}

// ---- the core service's payload converters: a selector byte, then a
// payload in host order as the decoders leave it ----

Bytes hostPayload(std::initializer_list<int32_t> words, const std::string& text = "", size_t width = 0)
{
    // Words in the machine's own order and then, if width is not 0, one text field of that width.
    // The bookmark payload, two words and a field of 5, is 8 + 5 = 13 bytes.
    Bytes b;
    for (int32_t w : words) {
        const char* p = (const char*)&w;
        b.insert(b.end(), p, p + sizeof(w));
    }
    if (width == 0)
        return b;
    Bytes field(width, '\0');
    // Copies no more than the field holds. A shorter text is padded, so Adrenaline, 10 letters in
    // a field of 11, gets a terminating zero; shock in a field of 5 gets none.
    std::memcpy(field.data(), text.data(), std::min(text.size(), width));
    b.insert(b.end(), field.begin(), field.end());
    return b;
}

// For payloads in which words follow a text field, which one hostPayload call cannot express, as
// in evt-bufvars.
Bytes joined(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The log engine's control and user readers: a selector byte, then a
// payload as the decoder leaves it (host order).
void logReadersCorpus()
{
    const std::string target = "log_readers";
    clearCorpus(target);
    auto seed = [&](const std::string& name, uint8_t reader, const Bytes& payload) {
        Bytes b = {(char)reader};
        b.insert(b.end(), payload.begin(), payload.end());
        writeSeed(target, name, b);
    };
    // Like hostPayload but with unsigned words, so that values such as 0xFFFFFFFF need no cast,
    // and with the raw bytes appended at their own length, without a field width.
    auto host = [](std::initializer_list<uint32_t> words, const std::string& raw = "") {
        Bytes b;
        for (uint32_t w : words)
            b.insert(b.end(), (const char*)&w, (const char*)&w + 4);
        b.insert(b.end(), raw.begin(), raw.end());
        return b;
    };
    seed("register", 0, host({0xFFFFFFFF, 12, 1, 0x5A5A5A5A}));
    seed("unregister", 1, host({0x10003}));
    seed("subscribe-all", 2, host({0x7FFFFFFF, 0x10003, 0x7FFFFFFF}));
    // The length is given to std::string explicitly, so the id bytes are taken by count and not up
    // to a zero. Their number matches the 2 in the last word.
    seed("subscribe-ids", 2, host({0x7FFFFFFF, 0x10003, 2}, std::string("\x02\x10", 2)));
    // Eleven words, 44 bytes, to which the note adds its length, 4, and its four characters.
    const Bytes framing = host({12, 5, 0, 0, 0, 0, 0, 0x70000001, 0x10003, 9, 1});
    Bytes note = framing;
    const Bytes text = host({4}, "note");
    note.insert(note.end(), text.begin(), text.end());
    seed("user-note", 3, note);
    // The last word, 8, is the length of the name behind it and has to be changed with it. The
    // words that follow the name are joined on afterwards, since host puts raw bytes last.
    Bytes mega = host({12, 5, 0, 0, 0, 0, 0, 0x03000002, 0x10003, 9, 5, 1, 2, 8}, "MORPHINE");
    const Bytes blocks = host({4, 0x64636261, 3, 0});
    mega.insert(mega.end(), blocks.begin(), blocks.end());
    seed("drug-mega", 4, mega);
}

void convertersCorpus()
{
    const std::string target = "app_converters";
    clearCorpus(target);
    // The selector becomes byte 0 and picks the converter; name is just the file name. Selectors 2
    // and 17 occur twice, for the two forms their payloads can take, so it is the names that have
    // to differ.
    const struct {
        uint8_t selector;
        const char* name;
        Bytes payload;
    } seeds[] = {
        {0, "bookmark", hostPayload({0x10003, 5}, "shock", 5)},
        {1, "saveas", hostPayload({0x10003, 0, 0}, "copy", 5)},
        {2, "drug-by-name", hostPayload({0x10003, 0, 1, 0x3F800000}, "Adrenaline", 11)},
        {2, "drug-by-number", hostPayload({0x10003, 1, 0, 0x3F800000, 17})},
        {3, "resetdrug", hostPayload({0x10003, 0}, "Adrenaline", 11)},
        {4, "attach", hostPayload({9, 0x10003, 1}, "bed 4", 128)},
        {5, "load", hostPayload({1, 1, 0x42C80000}, "HeartRate", 32)},
        {6, "subscribe", hostPayload({0x10003, 1, 1000, 0}, "HeartRate", 32)},
        {7, "publish", hostPayload({0x10003, 1, 1000}, "HeartRate", 32)},
        {8, "subscribe-reply", hostPayload({0x10003, 1, 4, 1000, 0, 0}, "HeartRate", 32)},
        {9, "publish-reply", hostPayload({0x10003, 1, 4, 1000, 0}, "HeartRate", 32)},
        {10, "unsubscribe", hostPayload({0x10003, 2, 4, 5})},
        {11, "update", hostPayload({0x10003, 0, 2, 4, 0x42C80000, 5, 0})},
        {12, "onset", hostPayload({0x10003, 0x10000, 1, 4, 0x42C80000, 500})},
        {13, "bufvars", hostPayload({0x10003, 2, 11, 0, 0, 100, 3, 1, 2, 3, 12, 0, 0, 100, 0})},
        {14, "control-labor", hostPayload({0x10003, 1, 2})},
        {15, "subscribe-events", hostPayload({1, 0x7FFFFFFF, 0, 0})},
        {16, "evt-bookmark", hostPayload({0x10003, 1, 5}, "shock", 5)},
        {17, "evt-applycond-word", hostPayload({0x10003, 0, 77})},
        {17, "evt-applycond-data", hostPayload({0x10003, 1, 4}, "cond", 4)},
        {18, "evt-drug", hostPayload({0x10003, 0, 1, 0x3F800000}, "Adrenaline", 11)},
        {19, "evt-resetdrug", hostPayload({0x10003}, "Adrenaline", 11)},
        {20, "evt-attach", hostPayload({9, 0x10003, 1, 1}, "bed 4", 128)},
        {21, "evt-set", hostPayload({0x10003, 3, 1, 0x42C80000}, "HeartRate", 32)},
        {22, "evt-onset", hostPayload({0x10003, 0x10000, 1, 0x42C80000, 500}, "SpO2", 32)},
        {23, "evt-bufvars", joined(hostPayload({0x10003, 1}, "HeartRate", 32),
                                     hostPayload({0, 0, 100, 2, 0x3F800000, 0x40000000}))},
        {24, "evt-pause", hostPayload({0x10003, 1, 1})},
        {25, "evt-stop", hostPayload({0x10003, 1})},
    };
    for (const auto& seed : seeds)
        writeSeed(target, seed.name, withPrefix(seed.selector, seed.payload));
}

// ---- what the directory's daemons receive: announcements, desk requests, events ----

void csAdvertiseCorpus()
{
    const std::string target = "cs_advertise";
    clearCorpus(target);
    // Value-initialised, so that the service starts from zeros before its init function sees it.
    veso_core_general_service service{};
    cs_core_initarg arg{};
    arg.coreServiceId = 0x10000;
    arg.words[CS_INITARG_GROUP] = (int32_t)0xEF00007B;
    arg.words[CS_INITARG_GROUP_PORT] = 55590;
    arg.words[CS_INITARG_GROUP_INTERFACE] = 0x7F000001;
    arg.words[CS_INITARG_DESK_ADDRESS] = 0x7F000001;
    arg.words[CS_INITARG_DESK_PORT] = 55570;
    check(initVESOCoreDataGeneralService(&service, &arg) == 0, target);
    setCDGSXBarID(&service, 0x10000);
    // One entry of each kind is added before anything is built, so that each list message has a
    // record in it and not just a count of 0. The entries carry the service's own id, 0x10000, as
    // both keys.
    cdgs_patlist_elem patient = named(cdgs_patlist_elem{}, "Patient");
    patient.key[0] = patient.key[1] = 0x10000;
    patient.patientId = 0x10001;
    addCoreServicePatientInfo(&service, &patient);
    cdgs_simlist_elem simulator = named(cdgs_simlist_elem{}, "Simulator");
    simulator.key[0] = simulator.key[1] = 0x10000;
    simulator.simulatorId = 0x10002;
    simulator.state = 0x11;
    // The patient added above, so the simulator list refers to a patient that the patient list
    // also names.
    simulator.attachedPatient = 0x10001;
    addCoreServiceSimulatorInfo(&service, &simulator);
    cdgs_patproflist_elem profile = named(cdgs_patproflist_elem{}, "Profile");
    profile.key[0] = profile.key[1] = 0x10000;
    profile.profileId = 0x10003;
    addCoreServicePatientProfileInfo(&service, &profile);
    cdgs_servicelist_elem entry = named(cdgs_servicelist_elem{}, "Service");
    entry.key[0] = entry.key[1] = 0x10000;
    entry.serviceId = 3;
    addCoreServiceServiceInfo(&service, &entry);

    veso_protocol_agent* agent = getCoreServiceCSProtocolAgent(&service);
    // Holds a pointer to the service, from which the builders take the lists, so the service has
    // to be filled by now and is deleted after the last use.
    cdgs_advertise_context context{0x10000, 0x10000, &service};
    // The five builders share this signature, so one loop can call them; the context goes through
    // as an untyped pointer.
    struct Builder {
        const char* name;
        int (*build)(veso_protocol_agent*, int*, void*, char*, int*);
    };
    // A self-claim arrives in mode 2 in the form its builder wrote, the
    // cross bar having undone its word reversal; the lists in mode 0.
    // Each once more from a key no server has, core service id 0x7FFFFFFF
    // (the list key of its next server overflowed): the body's second word,
    // converted with the message's mode as the builder converted it.
    for (const Builder& b : {Builder{"selfclaim", m_g_cdgs_selfclaim}, Builder{"patientlist", m_g_cdgs_patientlist},
                             Builder{"profilelist", m_g_cdgs_patientprofilelist},
                             Builder{"simulatorlist", m_g_cdgs_simulatorlist},
                             Builder{"servicelist", m_g_cdgs_servicelist}}) {
        // An impossible mode to start with, which the builder replaces with the one it used. The
        // message is built in a statement of its own, so mode is settled before the prefix byte
        // and the conversion below read it.
        int mode = -1;
        Bytes message = built(b.name, [&](char* buffer, int* size) {
            return b.build(agent, &mode, &context, buffer, size);
        });
        writeSeed(target, b.name, withPrefix((uint8_t)mode, message));
        // A variable because the conversion works in place. It has to use the builder's mode, or
        // the target would read a different number.
        int32_t word = 0x7FFFFFFF;
        protoFourBytesHostToNetwork(&word, mode);
        // The body's second word starts 4 bytes behind the header. The seed above was already
        // written, so message can be altered for the second one.
        std::memcpy(message.data() + CDGS_ADVERTISE_HEADER_SIZE + 4, &word, sizeof(word));
        writeSeed(target, std::string(b.name) + "_nokey", withPrefix((uint8_t)mode, message));
    }
    const Bytes cloud = {2, 1, 0x7F, (char)0xFF, 0, 0, 0, 12, 0, 0x7F, 0, 1};
    writeSeed(target, "cloudcomp", withPrefix(0, cloud));

    // What else reaches the directory from the network: an info-desk list
    // request and an open, a simulator's shutting-down event and another
    // event, each with its headers in network order, in mode 0.
    const app_open_pat_arg open = {0, 1};
    const sim_evt_arg shutdown = {0x7FFFFFFF, 0x7FFFFFFF, "\0\0\0\0"};
    const int32_t words[2] = {1, 0};
    const sim_evt_arg defibrillation = {1, 0x10001, words};
    struct Plain {
        const char* name;
        Bytes message;
    };
    // p is a copy because the elements of the list are const and the header is converted within
    // the message. These builders are called without an agent.
    for (Plain p : {Plain{"desk_patientlist", built("desk_patientlist", [](char* b, int* size) {
                              int mode = 0;
                              return m_g_get_patient_list(nullptr, &mode, b, size);
                          })},
                    Plain{"desk_open", built("desk_open", [&](char* b, int* size) {
                              int mode = 0;
                              return m_g_open_patient(nullptr, &mode, &open, b, size);
                          })},
                    Plain{"sim_shuttingdown", built("sim_shuttingdown", [&](char* b, int* size) {
                              int mode = 0;
                              return m_g_evt_shuttingdown(nullptr, &mode, &shutdown, b, size);
                          })},
                    Plain{"sim_defib", built("sim_defib", [&](char* b, int* size) {
                              int mode = 0;
                              return m_g_evt_defib(nullptr, &mode, &defibrillation, b, size);
                          })}}) {
        // These messages are written as they come from the network, so the header conversion that
        // a sender would do is done here, before the seed is written.
        check(headerToNetworkProtocolAgent(nullptr, p.message.data(), (int)p.message.size(), 0) == 0, p.name);
        writeSeed(target, p.name, withPrefix(0, p.message));
    }
    deleteVESOCoreDataGeneralService(&service);
}

} // namespace

// Exit status 2 means wrong usage, 1 that at least one check failed, and 0 that the corpora are
// complete. After a 1 the folders hold what could be made and should not be committed.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_corpus <repository>\n";
        return 2;
    }
    const fs::path repository = argv[1];
    // Has to be set ahead of the calls below, which take their paths from it. Their order is free:
    // each clears the folders it writes, and no two write to the same target.
    corpusRoot = repository / "fuzz" / "corpus";
    appCorpus();
    convertersCorpus();
    simCorpus();
    boardCorpus();
    xserviceCorpus();
    aggregateCorpus();
    logCorpus();
    logReadersCorpus();
    frameCorpora();
    flowControlCorpus();
    xbarCorpora();
    clientMessagesCorpus();
    csAdvertiseCorpus();
    documentCorpora(repository);
    return failed ? 1 : 0;
}
