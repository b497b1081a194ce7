// Writing and reading the patient snapshot document.
//
// Every value is text: a variable as %.17g of its float32 (so it reads back
// as the same float32), "#" in front when it is held from outside; a drug's
// numbers with the property tree's own nine digits. Members are appended as
// children and read by walking children, so a name is only ever a key and
// never a path; only the fixed member names are looked up.
//
// The writer holds the model patient's mutex from the first model value to
// the last drug, so the document is one state between two ticks. The
// reader takes the text from the database and apart before it locks the
// model patient, and holds the mutex for the rewind of the model and its
// drugs only: a slow or hanging database never stalls the model thread.
// Indices the document does not name keep their current value and flag.
//
// A patient holding a value that is not finite gets no document: the
// reader would keep the current value for each of them, so such a document
// stored as a scenario would open a patient other than the one saved, and
// the save or bookmark fails instead, storing nothing.
#include "VESOCoreManagerPatientSnapshot.h"

#include "CSLog.h"
#include "DataBlockAccess.h"
#include "DataIdentifier.h"
#include "Mutex.h"
#include "PKModel.h"
#include "PatientDrugs.h"
#include "PatientLifecycle.h"
#include "PatientRewind.h"
#include "VESODocumentLimits.h"
#include "VESOSaturate.h"
#include "VESOThread.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace pt = boost::property_tree;
using namespace com_zir::model;
using com_zir::databaseengine::veso_patient_variable;

// The database layer's variable list is loaded as a saved list as it is.
static_assert(sizeof(veso_patient_variable) == sizeof(cmp_saved_variable) &&
                  offsetof(veso_patient_variable, value) == offsetof(cmp_saved_variable, value) &&
                  offsetof(veso_patient_variable, flags) == offsetof(cmp_saved_variable, flag),
              "database variables and saved variables share one layout");

namespace {

constexpr int PATIENT_TIME_INDEX = 85;
// The models' clocks and synchronisation signals, written as 0: ABP_SYNC,
// EXT_UCVCLK, PATIENT_TIME, RRCLK, HRCLK.
constexpr int clockIndices[] = {31, 55, PATIENT_TIME_INDEX, 103, 219};
constexpr size_t DRUG_NAME_MAX = 63;

bool isClock(int index)
{
    for (int c : clockIndices)
        if (c == index)
            return true;
    return false;
}

// The model patient's mutex for the life of the guard, when it has one.
class ModelLock {
public:
    explicit ModelLock(patient* p) : mMutex(p->mutex), mHeld(mMutex != nullptr && mMutex->lock() == 0) {}
    ~ModelLock()
    {
        if (mHeld)
            mMutex->unlock();
    }
    bool ok() const { return mMutex == nullptr || mHeld; }
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

private:
    com_zir::utils::Mutex* mMutex;
    bool mHeld;
};

std::string valueText(float value, int32_t flag)
{
    char text[40]; // "#" and the longest %.17g of a double, 24 characters
    std::snprintf(text, sizeof(text), "%s%.17g", flag == VESO_FLAG_HELD ? "#" : "", (double)value);
    return text;
}

void append(pt::ptree& tree, const std::string& key, const pt::ptree& child)
{
    tree.push_back(pt::ptree::value_type(key, child));
}

void append(pt::ptree& tree, const std::string& key, const std::string& text)
{
    append(tree, key, pt::ptree(text));
}

// What the document would carry that is not finite: how many, and the
// first by name.
struct NotFinite {
    int count = 0;
    std::string first;

    void check(const std::string& name, float value)
    {
        if (!std::isfinite(value) && count++ == 0)
            first = name;
    }
};

pt::ptree modelMembers(patient* p, NotFinite& bad)
{
    pt::ptree model;
    for (int index = 1; index <= VESO_DATABLOCK_MAXINDEX; index++) {
        char name[VESO_VARIABLE_NAME_SIZE];
        int length = sizeof(name);
        if (meVariableIndexToAlias(index, name, &length) != 0) {
            VESO_LOG(WARNING) << "No name for variable with index " << index;
            continue;
        }
        const veso_menamepair* pair = meVariableNameToAlias(name);
        const int32_t flag = blockFlagOf(&p->indicator, index).load(std::memory_order_acquire);
        const float value = isClock(index) ? 0.0f : loadBlockValue(&p->mirror, index);
        const std::string key = pair != nullptr ? pair->name : name;
        bad.check(key, value);
        append(model, key, valueText(value, flag));
    }
    return model;
}

pt::ptree patientMembers(varray* kept, NotFinite& bad)
{
    pt::ptree members;
    int count = getVArraySize(kept);
    for (int i = 0; i < count; i++) {
        auto* e = (const cmp_saved_variable*)getFromVArray(kept, i);
        std::string name(e->name, strnlen(e->name, sizeof(e->name)));
        bad.check(name, e->value);
        append(members, name, valueText(e->value, e->flag));
    }
    return members;
}

std::string floatText(float value)
{
    pt::ptree v;
    v.put_value(value);
    return v.data();
}

// Under the drug table's read lock: one element per drug, in name order.
pt::ptree drugElements(patient* p, NotFinite& bad)
{
    pt::ptree drugs;
    model* shell = pkShellOf(p);
    auto* pk = shell != nullptr ? dynamic_cast<PKModel*>(shell->basemodel) : nullptr;
    if (pk == nullptr)
        return drugs;
    if (pk->drugData.lock != nullptr)
        lockForRead(pk->drugData.lock);
    for (const auto& [name, drugShell] : pk->models) {
        const pkstates* s = drugShell != nullptr && drugShell->states != nullptr ? getPKModelStates(drugShell) : nullptr;
        if (s == nullptr)
            continue;
        pt::ptree element;
        append(element, "name", name.substr(0, DRUG_NAME_MAX));
        const std::pair<const char*, float> numbers[] = {
            {"X1", s->X1}, {"X2", s->X2}, {"X3", s->X3}, {"Ce", s->Ce}, {"infusionRate", s->infusionRate}};
        for (const auto& [key, value] : numbers) {
            bad.check(name + " " + key, value);
            append(element, key, floatText(value));
        }
        append(drugs, "", element);
    }
    if (pk->drugData.lock != nullptr)
        unlockFromRead(pk->drugData.lock);
    return drugs;
}

bool usableKept(varray* kept)
{
    return getVArrayElementSize(kept) == (int)sizeof(cmp_saved_variable) && getVArraySize(kept) >= 0;
}

// The current state of every index, so that what the document leaves out
// stays as it is: the flag of the live block, and the value an outside
// write gave (flagged) or the one the models see.
void fillFromCurrent(patient* p, patient_snapshot* s)
{
    for (int i = 0; i <= VESO_DATABLOCK_MAXINDEX; i++) {
        const int32_t flag = blockFlagOf(&p->indicator, i).load(std::memory_order_acquire);
        s->flag[i] = flag;
        s->value[i] = flag != VESO_FLAG_MODEL ? loadBlockValue(&p->live, i) : loadBlockValue(&p->mirror, i);
    }
}

// The named model members over the current state, each through the
// outside-value gate: a value that is not finite keeps the current one, any
// other is held to its client range and its catalogue limits; an input left
// unset takes what is stored. What the patient takes is written back into
// the list, so that the load of the same list into the variable records
// takes it too and nothing is warned of twice; the warnings name origin.
void applyModelMembers(patient* p, cmp_snapshot_document* doc, patient_snapshot* s, const char* origin)
{
    varray* list = &doc->variables.variables;
    for (int i = 0; i < doc->modelCount; i++) {
        auto* e = (cmp_saved_variable*)getFromVArray(list, i);
        int index = meVariableNameToIndex(e->name);
        if (index < 0 || index > VESO_DATABLOCK_MAXINDEX) {
            VESO_LOG(WARNING) << "Unable to find index for " << e->name;
            continue;
        }
        float held = e->value;
        if (gateMEOutsideValue(p->type, index, &held) != 0) {
            if (!isMEUnsetInput(index)) {
                VESO_LOG(WARNING) << "Snapshot value of " << e->name << " in " << origin
                                  << " is not finite, the current value is kept";
                e->value = s->value[index];
                continue;
            }
            held = e->value;
        } else if (held != e->value) {
            VESO_LOG(WARNING) << "Snapshot value " << e->value << " of " << e->name << " in " << origin
                              << " is beyond its range, " << held << " is applied";
            e->value = held;
        }
        s->value[index] = held;
        s->flag[index] = e->flag == VESO_FLAG_HELD ? VESO_FLAG_HELD : VESO_FLAG_MODEL;
    }
}

void resumeDrugs(patient* p, cmp_snapshot_document* doc)
{
    for (cmp_snapshot_drug& d : doc->drugs) {
        if (resumePatientDrug(p, d.name.c_str(), &d.states) < 0)
            VESO_LOG(ERROR) << "Failed to add active drug " << d.name;
        else
            VESO_LOG(INFO) << "  Drug active: " << d.name;
    }
}

// The model and its drugs, under the model patient's mutex: 1 when
// rewound, 0 otherwise.
int restoreModel(patient* p, cmp_snapshot_document* doc, const char* origin)
{
    auto* s = (patient_snapshot*)std::calloc(1, sizeof(patient_snapshot)); // large: off the stack
    if (s == nullptr)
        return 0;
    ModelLock lock(p);
    int result = 0;
    if (lock.ok()) {
        fillFromCurrent(p, s);
        applyModelMembers(p, doc, s, origin);
        if (rewindPatient(p, s) != 0) {
            VESO_LOG(ERROR) << "Failed to revert snapshot";
        } else if (!doc->hasPatient) {
            VESO_LOG(ERROR) << "ERROR rewinding a bookmark: " << doc->patientFailure;
        } else {
            resumeDrugs(p, doc);
            result = 1;
        }
    }
    // The snapshot's drug list was never made: drugs are resumed by name.
    std::free(s);
    return result;
}

void decodeDrugs(const pt::ptree& root, cmp_snapshot_document* doc)
{
    auto drugs = root.get_child_optional("active_drugs");
    if (!drugs)
        return;
    for (const auto& child : *drugs) {
        try {
            cmp_snapshot_drug d;
            std::memset(&d.states, 0, sizeof(d.states));
            d.name = child.second.get<std::string>("name");
            d.states.X1 = child.second.get<float>("X1");
            d.states.X2 = child.second.get<float>("X2");
            d.states.X3 = child.second.get<float>("X3");
            d.states.Ce = child.second.get<float>("Ce");
            d.states.infusionRate = child.second.get<float>("infusionRate");
            std::memcpy(d.states.name, d.name.data(), std::min(d.name.size(), sizeof(d.states.name) - 1));
            doc->drugs.push_back(std::move(d));
        } catch (const std::exception& e) {
            VESO_LOG(ERROR) << "Error reading active drugs: " << e.what();
        }
    }
}

} // namespace

int serializeModelPatientData(patient* model, varray* kept, std::string& text)
{
    if (model == nullptr)
        return 0;
    if (kept == nullptr || !usableKept(kept)) {
        VESO_LOG(ERROR) << "Invalid or null argument/variable";
        return 0;
    }
    pt::ptree root;
    NotFinite bad;
    {
        ModelLock lock(model);
        if (!lock.ok())
            return 0;
        const float time = loadBlockValue(&model->working, PATIENT_TIME_INDEX);
        append(root, "patient_time", std::to_string(vesoSaturate<int32_t>(time)));
        append(root, "serialization_version", std::string("1"));
        append(root, "model", modelMembers(model, bad));
        append(root, "patient", patientMembers(kept, bad));
        append(root, "active_drugs", drugElements(model, bad));
    }
    if (bad.count > 0) {
        VESO_LOG(WARNING) << "Patient holds " << bad.count << " values that are not finite, the first of "
                          << bad.first << ": no snapshot is written";
        return 0;
    }
    std::ostringstream out;
    pt::write_json(out, root, true);
    text = out.str();
    return 1;
}

cmp_snapshot_document::cmp_snapshot_document() : modelCount(0), hasPatient(false)
{
    std::memset(&variables, 0, sizeof(variables));
    com_zir::psql::initVESOPatient(&variables);
}

cmp_snapshot_document::~cmp_snapshot_document()
{
    com_zir::databaseengine::db_deleteVESOPatient(&variables);
}

int decodeVESOPatientSnapshot(const std::string& text, cmp_snapshot_document* doc)
{
    if (doc == nullptr || doc->variables.variables.add == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::string reason;
    if (checkVESOJSONLimits(text, VESO_DOCUMENT_MAX_BYTES, reason) != 0) {
        VESO_LOG(ERROR) << "ERROR rewinding a bookmark: " << reason;
        return -1;
    }
    pt::ptree root;
    try {
        std::istringstream in(text);
        pt::read_json(in, root);
        com_zir::psql::parseModelJSONData(root.get_child("model"), &doc->variables);
    } catch (const std::exception& e) {
        VESO_LOG(ERROR) << "ERROR rewinding a bookmark: " << e.what();
        return -1;
    }
    doc->modelCount = getVArraySize(&doc->variables.variables);
    try {
        com_zir::psql::parseModelJSONData(root.get_child("patient"), &doc->variables);
        doc->hasPatient = true;
    } catch (const std::exception& e) {
        doc->patientFailure = e.what();
        return 0;
    }
    decodeDrugs(root, doc);
    return 0;
}

int rewindModelPatientWithDocument(patient* model, const cmp_saved_data_ops* ops, const std::string& text)
{
    if (model == nullptr)
        return 0;
    cmp_snapshot_document doc;
    if (decodeVESOPatientSnapshot(text, &doc) != 0)
        return 0;
    if (restoreModel(model, &doc, ops != nullptr && ops->origin != nullptr ? ops->origin : "a snapshot") == 0)
        return 0;
    _loadVESOCoreManagerPatientData(ops, &doc.variables.variables);
    return 1;
}

int readModelPatientBookmarkData(patient* model, const cmp_saved_data_ops* ops, unsigned int snapshotId)
{
    if (model == nullptr)
        return 0;
    std::string text;
    if (!com_zir::psql::readSimulationSnapshot(snapshotId, text))
        return 0;
    const std::string origin = "snapshot " + std::to_string(snapshotId);
    cmp_saved_data_ops named{};
    if (ops != nullptr)
        named = *ops;
    named.origin = origin.c_str();
    return rewindModelPatientWithDocument(model, ops != nullptr ? &named : nullptr, text);
}
