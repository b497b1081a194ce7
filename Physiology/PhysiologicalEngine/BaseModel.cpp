// The run cycle, connector lists, JSON form, random numbers and trace file
// shared by every model. A repetition reads inputs only at index 0, so a
// model that repeats n times per tick sees one input snapshot per tick; its
// phase-2 connectors, in contrast, rewrite the outputs after every
// repetition.
#include "BaseModel.h"

#include "CSLog.h"
#include "DataConnector.h"
#include "ModelData.h"

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <numbers>
#include <string>

namespace com_zir {
namespace model {

namespace {

// rand() spans [0, 2^31 - 1]; this factor is exact in single precision.
constexpr float RAND_SCALE = 1.0f / 2147483648.0f;

// The two tables run in parallel: entry i of one names entry i of the other. The loops that use
// them stop at a literal 4, so a new group needs both tables and those bounds changed together.
// The keys are part of the JSON form, so renaming one makes documents written earlier unreadable.
const char* const GROUP_KEYS[] = {"input", "output", "state", "parameter"};
const BaseModel::DataGroupType GROUP_TYPES[] = {BaseModel::INPUT_GROUP, BaseModel::OUTPUT_GROUP,
                                                BaseModel::STATE_GROUP, BaseModel::PARAMETER_GROUP};

// Types outside the tables take the row of a type without model.
int tableRow(ModelType type)
{
    return (type >= 0 && type < VESO_MODEL_TYPES) ? (int)type : (int)MODEL_GENERAL;
}

} // namespace

BaseModel::BaseModel(unsigned int uid, const ModelConfig& config)
    : mIteration(0), mRepetitionIndex(0), mUid(uid), mConfig(config)
{
}

BaseModel::~BaseModel()
{
    if (mTraceFile.is_open())
        mTraceFile.close();
}

unsigned int BaseModel::getModelVersion() const { return 1; }

ModelDataGroup* BaseModel::GetInputData() { return nullptr; }
ModelDataGroup* BaseModel::GetOutputData() { return nullptr; }
ModelDataGroup* BaseModel::GetStateData() { return nullptr; }
ModelDataGroup* BaseModel::GetParameterData() { return nullptr; }

// Brings inputs and overridden outputs up to date without computing anything or moving the
// counters. A model without an input group skips its output connectors as well.
void BaseModel::syncData()
{
    if (GetInputData() == nullptr)
        return;
    readInputsForStates();
    readInputsForOutputs();
    updateConnections(AFTER_OUTPUTS);
}

void BaseModel::readInputsForStates() { updateConnections(READ_FOR_STATES); }

void BaseModel::readInputsForOutputs() { updateConnections(READ_FOR_OUTPUTS); }

unsigned int BaseModel::getIntegrationStep() const { return getIntegrationStep(getModelType()); }

// Unlike the integration step, which is looked up by model type, the count comes from this
// instance's configuration. The static overload gives the table's value for a type, and the two
// need not agree.
unsigned int BaseModel::getRepetitionCount() const { return mConfig.repetitionCount; }

unsigned int BaseModel::getGroupUid() const { return mConfig.groupUid; }

// Thins the trace of fast models: 40 steps of 12 ms and 4 steps of 120 ms both span 480 ms. The
// iteration stays the same throughout a tick, so every repetition of a selected tick passes.
bool BaseModel::checkTraceIteration() const
{
    switch (getIntegrationStep()) {
    case 12: return mIteration % 40 == 0;
    case 120: return mIteration % 4 == 0;
    default: return true;
    }
}

unsigned int BaseModel::getIntegrationStep(ModelType type) { return veso_model_period[tableRow(type)]; }

unsigned int BaseModel::getRepetitionCount(ModelType type) { return veso_model_repetition[tableRow(type)]; }

// Leaves the repetition index alone; runModelState() advances it. The two must therefore
// alternate, output first, for both to read their inputs at repetition 0 of the same tick.
void BaseModel::runModelOutput()
{
    if (mRepetitionIndex == 0)
        readInputsForOutputs();
    calculateOutputs();
    updateConnections(AFTER_OUTPUTS);
}

// With a count of 3 the index goes from 0 to 1, 2 and back to 0, and the third call completes the
// tick.
void BaseModel::runModelState()
{
    if (mRepetitionIndex == 0)
        readInputsForStates();
    calculateStates();
    // Compared as at least the count, so a count of 0 behaves like 1.
    if (++mRepetitionIndex >= getRepetitionCount()) {
        mRepetitionIndex = 0;
        ++mIteration;
    }
}

void BaseModel::updateConnections(UpdatePhase phase)
{
    // The phase indexes an array, and an enum variable can hold a value outside its named ones.
    if (phase < 0 || phase >= UPDATE_PHASE_COUNT)
        return;
    // Connectors run in the order they were added, so for two that write the same target the later
    // one decides.
    for (DataConnector& c : mConnectors[phase])
        c.update();
}

ModelDataGroup* BaseModel::GetDataGroup(DataGroupType type)
{
    switch (type) {
    case PARAMETER_GROUP: return GetParameterData();
    case INPUT_GROUP: return GetInputData();
    case STATE_GROUP: return GetStateData();
    case OUTPUT_GROUP: return GetOutputData();
    default: return nullptr;
    }
}

ModelData* BaseModel::FindDataEntry(DataGroupType type, const char* id)
{
    ModelDataGroup* group = GetDataGroup(type);
    ModelData* item = group != nullptr ? group->find(id) : nullptr;
    // A missing group and a missing element end in the same error. The id is replaced when null
    // because streaming a null character pointer is undefined.
    if (item == nullptr)
        VESO_LOG(ERROR) << "Unable to find element " << (id != nullptr ? id : "") << " for group " << (int)type
                        << " for model " << getModelName();
    return item;
}

bool BaseModel::addConnector(const DataAccessor* source, ModelData* target, UpdatePhase phase)
{
    if (phase < 0 || phase >= UPDATE_PHASE_COUNT) {
        VESO_WARN_INVALID();
        return false;
    }
    // The last argument is true for output connectors only; they are the ones that skip NaN and so
    // leave the computed value standing. When the phase is refused, source still belongs to the
    // caller.
    mConnectors[phase].emplace_back(target, source, phase == AFTER_OUTPUTS);
    return true;
}

bool BaseModel::addConnector(const char* id, const DataAccessor* source, UpdatePhase phase)
{
    const char* name = id != nullptr ? id : "";
    if (source == nullptr) {
        VESO_LOG(ERROR) << "Invalid null data accessor as source for: '" << name << "'";
        return false;
    }
    // The phase decides where the id is looked up: outputs for AFTER_OUTPUTS, inputs for anything
    // else. An invalid phase therefore gets past this lookup and is refused by the other overload.
    // An unknown id logs two errors, one from FindDataEntry() and one below.
    ModelData* target = FindDataEntry(phase == AFTER_OUTPUTS ? OUTPUT_GROUP : INPUT_GROUP, id);
    if (target == nullptr) {
        VESO_LOG(ERROR) << "Attempt to connect to undefined model data: " << name;
        return false;
    }
    return addConnector(source, target, phase);
}

void BaseModel::serializeJSON(boost::property_tree::ptree& json) const
{
    using boost::property_tree::ptree;
    BaseModel* self = const_cast<BaseModel*>(this); // the group getters are not const
    json.put("name", getModelName());
    json.put("version", getModelVersion());
    ptree groups;
    for (int i = 0; i < 4; i++) {
        ModelDataGroup* group = self->GetDataGroup(GROUP_TYPES[i]);
        if (group == nullptr)
            continue;
        ptree values;
        group->serializeJSON(values);
        groups.put_child(GROUP_KEYS[i], values);
    }
    // A child with an empty key is how a property tree represents an array element, so "groups" is
    // written as an array holding one object, whose keys are the groups this model has.
    ptree list;
    list.push_back(ptree::value_type("", groups));
    json.put_child("groups", list);
}

// A wrong name, version or group returns false, but a missing "name", "version" or "groups" makes
// the property tree throw, so callers must expect both. Groups are applied in document order as
// they are read, which means those ahead of a refused one have already been handed their values.
bool BaseModel::unserializeJSON(const boost::property_tree::ptree& json)
{
    std::string name = json.get<std::string>("name");
    if (name != getModelName()) {
        VESO_LOG(ERROR) << "Mismatch Model name: " << name << " vs " << getModelName();
        return false;
    }
    unsigned int version = json.get<unsigned int>("version");
    if (version != getModelVersion()) {
        VESO_LOG(ERROR) << "Incompatible 'version' in JSON.";
        return false;
    }
    for (const auto& element : json.get_child("groups")) {
        for (const auto& entry : element.second) {
            ModelDataGroup* group = nullptr;
            int i = 0;
            while (i < 4 && entry.first != GROUP_KEYS[i])
                i++;
            if (i < 4)
                group = GetDataGroup(GROUP_TYPES[i]);
            // A group the model lacks can only come from another model's
            // document: refused like an unknown key.
            if (group == nullptr) {
                VESO_LOG(ERROR) << "Unknown Model group name: " << entry.first;
                return false;
            }
            if (!group->unserializeJSON(entry.second, version))
                return false;
        }
    }
    return true;
}

float BaseModel::nextFloat() const
{
    // The largest draw, 2147483647, becomes 2147483648 as a float and scales to exactly 1.0; the
    // line below turns that into the float just under 1, about 0.99999994.
    float f = (float)std::rand() * RAND_SCALE;
    // The largest draws round up to 1.0 in single precision; the interval
    // stays half-open so that a value scaled into an index never reaches
    // the end.
    return f < 1.0f ? f : std::nextafter(1.0f, 0.0f);
}

// For 25 percent the result is true when the draw is below 0.25. The two early returns use up no
// random number, so 0 and 100 percent leave the sequence of later draws unchanged. A NaN passes
// both tests, takes a draw and gives false.
bool BaseModel::randomProbability(float percent) const
{
    if (percent <= 0.0f)
        return false;
    if (percent >= 100.0f)
        return true;
    return percent > nextFloat() * 100.0f;
}

// The Box-Muller transform: two uniform draws give one normal value with mean 0 and deviation 1.
// Zero is drawn again because its logarithm is minus infinity. The smallest usable draw, 1, gives
// a radius of about 6.56, which bounds the result in both directions.
float BaseModel::nextGaussian() const
{
    int draw;
    do {
        draw = std::rand();
    } while (draw == 0);
    float u1 = (float)draw * RAND_SCALE;
    float r = std::sqrt(-2.0f * std::log(u1));
    float u2 = (float)std::rand() * RAND_SCALE;
    return r * std::cos(2.0f * std::numbers::pi_v<float> * u2);
}

void BaseModel::openTraces()
{
    if (mTraceFile.is_open())
        return;
    // The file is named after the model alone and truncated on opening, so opening it again after
    // closeTraces() discards the earlier rows.
    mTraceFile.open(std::string("model_log_") + getModelName() + ".csv", std::ios::out | std::ios::trunc);
}

void BaseModel::traceGroup(ModelDataGroup* group, const char* label)
{
    if (group == nullptr)
        return;
    // The heading row is written only at the very start of a model's run; a trace begun later
    // holds value rows alone.
    if (mIteration == 0 && mRepetitionIndex == 0) {
        mTraceFile << getModelName() << ";" << label << ";" << "cycle";
        group->traceIds(mTraceFile);
        mTraceFile << "\n";
        mTraceFile.flush();
    }
    mTraceFile << getModelName() << ";" << label << ";" << mIteration << std::fixed << std::setprecision(6);
    group->traceValues(mTraceFile);
    mTraceFile << "\n";
    // Flushing each row keeps the trace complete up to the last row if the process ends abruptly.
    mTraceFile.flush();
}

void BaseModel::traceInputs()
{
    if (checkTraceIteration())
        traceGroup(GetInputData(), "INPUT");
}

void BaseModel::traceStates()
{
    if (checkTraceIteration())
        traceGroup(GetStateData(), "STATE");
}

void BaseModel::traceOutputs()
{
    if (checkTraceIteration())
        traceGroup(GetOutputData(), "OUTPUT");
}

// Not thinned by checkTraceIteration(): every call writes a row.
void BaseModel::traceParameters() { traceGroup(GetParameterData(), "PARAMETER"); }

void BaseModel::closeTraces()
{
    if (mTraceFile.is_open())
        mTraceFile.close();
}

} // namespace model
} // namespace com_zir
