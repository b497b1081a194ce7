// Writes the standard adult patient (ModelEngine/modelsets/StandardMan.cpp) from the
// adult model set itself: the models' registered defaults (their own
// parameters, states and outputs, and the defaults of the inputs that read
// patient variables) with the inputs that define the standard adult, run
// for a number of simulated minutes from a seeded random generator, and
// taken at the end of a tick. The values that define the standard adult
// are written as they are given. The fetal and labour variables, which no
// adult model touches, take the childbirth models' registered defaults
// unrun, so that a childbirth patient made from this template starts at
// the beginning of labour. Run it again whenever a model's defaults or
// computations change:
//
//   generate_standard_man ModelEngine/modelsets/StandardMan.cpp [minutes]
#include "AdultWiring.h"
#include "ChildbirthWiring.h"
#include "DataIdentifier.h"
#include "ModelData.h"
#include "ModelEngine.h"
#include "ModelSets.h"
#include "PatientLifecycle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace com_zir::model;

namespace {

constexpr int TICKS_PER_MINUTE = 5000; // of 12 ms
constexpr int DEFAULT_MINUTES = 20;

// What makes the patient the standard adult; the rest is the models' own.
struct Defining {
    const char* alias;
    float value;
};
const Defining defining[] = {
    {"CO", 96.083f},        {"MAP", 78.101f},        {"RHYTHM", 0.0f}, {"HR", 72.0f},
    {"PGETYPE", 0.0f},      {"LCWMTYPE", 0.0f},      {"PEEP", 0.0f},   {"BODYTEMP", 36.5f},
    {"PATIENTWEIGHT", 70.0f}, {"PATIENT_CREATOR", 0.0f},
};

int indexOfAlias(const char* alias)
{
    const _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, alias);
    return unit != nullptr && unit->index >= 1 && unit->index <= VESO_DATABLOCK_MAXINDEX ? unit->index : -1;
}

int indexOfName(const char* name)
{
    const _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnit(VESO_PATIENT_ADULT, name);
    return unit != nullptr && unit->index >= 1 && unit->index <= VESO_DATABLOCK_MAXINDEX ? unit->index : -1;
}

bool isDefining(int index)
{
    for (const Defining& d : defining)
        if (indexOfAlias(d.alias) == index)
            return true;
    return false;
}

// The default of every input that reads a patient variable goes to that
// variable; where two models read one variable, the first in wiring order.
void inputDefaults(ModelEngine& engine, const veso_wiring_connection* rows, int count, float* values,
                   std::vector<bool>& taken)
{
    for (int i = 0; i < count; i++) {
        const veso_wiring_connection& c = rows[i];
        if (c.kind != WIRING_EXTERNAL)
            continue;
        BaseModel* m = engine.findModel(c.target);
        ModelData* item = m != nullptr ? m->GetDataGroup(BaseModel::INPUT_GROUP)->find(c.id) : nullptr;
        int index = indexOfName(c.source);
        if (item == nullptr || index < 0)
            continue;
        float v = item->getAsFloat();
        if (!taken[index]) {
            values[index] = v;
            taken[index] = true;
        } else if (values[index] != v && !(std::isnan(v) && std::isnan(values[index]))) {
            std::fprintf(stderr, "note: %s of uid %u defaults to %g, %s keeps %g\n", c.id, c.target, (double)v,
                         c.source, (double)values[index]);
        }
    }
}

// The parameters, states and outputs of the models of the given uids (all
// when uids is null) at their registered values.
void ownDefaults(ModelEngine& engine, float* values, const veso_wiring_model* only = nullptr, int count = 0)
{
    for (BaseModel* m : engine.getModels()) {
        bool wanted = only == nullptr;
        for (int i = 0; i < count; i++)
            wanted = wanted || only[i].uid == m->getUid();
        if (!wanted)
            continue;
        for (auto kind : {BaseModel::PARAMETER_GROUP, BaseModel::STATE_GROUP, BaseModel::OUTPUT_GROUP}) {
            ModelDataGroup* group = m->GetDataGroup(kind);
            if (group == nullptr)
                continue;
            std::vector<ModelData*> items;
            group->getModelData(items);
            for (ModelData* item : items) {
                int index = indexOfAlias(item->getId());
                if (index >= 0)
                    values[index] = item->getAsFloat();
            }
        }
    }
}

// The childbirth models' defaults over the adult result: their own values,
// and those of their inputs that read patient variables no adult model
// reads.
bool childbirthDefaults(float* values, std::vector<bool>& taken)
{
    patient* p = createPatient(VESO_PATIENT_CHILDBIRTH);
    if (p == nullptr || initPatient(p, nullptr) != 0 || p->engine == nullptr)
        return false;
    ownDefaults(*p->engine, values, veso_fetal_models, VESO_FETAL_MODELS);
    inputDefaults(*p->engine, veso_childbirth_circulation_connections, VESO_CHILDBIRTH_CIRCULATION_CONNECTIONS,
                  values, taken);
    inputDefaults(*p->engine, veso_fetal_connections, VESO_FETAL_CONNECTIONS, values, taken);
    destroyPatient(p);
    return true;
}

// The shortest float literal that reads back as the same float.
std::string literal(float v)
{
    char text[32];
    for (int digits = 6; digits <= 9; digits++) {
        std::snprintf(text, sizeof(text), "%.*g", digits, (double)v);
        if (std::strtof(text, nullptr) == v)
            break;
    }
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s + "f";
}

bool write(const char* path, const std::vector<int>& listed, const float* values)
{
    FILE* f = path != nullptr ? std::fopen(path, "w") : stdout;
    if (f == nullptr) {
        std::perror(path);
        return false;
    }
    std::fprintf(f,
                 "// The standard adult patient: the starting values of a type-0 patient, in\n"
                 "// ascending order of variable index, the variables not listed starting at\n"
                 "// 0. Written by generate_standard_man (ModelEngine/modelsets/tools) from a steady\n"
                 "// state of the adult model set, with the childbirth models' own defaults\n"
                 "// for the fetal and labour variables; regenerate it whenever a model's\n"
                 "// defaults or computations change.\n"
                 "#include \"ModelSets.h\"\n\n"
                 "namespace com_zir {\nnamespace model {\n\n"
                 "const vesopatienttemplate veso_standard_man[VESO_DATABLOCK_SIZE] = {\n");
    for (int index : listed) {
        char alias[VESO_VARIABLE_NAME_SIZE] = "";
        int length = VESO_VARIABLE_NAME_SIZE - 1;
        meVariableIndexToAlias(index, alias, &length);
        std::fprintf(f, "    {%d, %s}, // %s\n", index, literal(values[index]).c_str(), alias);
    }
    std::fprintf(f, "};\n\n} // namespace model\n} // namespace com_zir\n");
    return path == nullptr || std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : nullptr;
    const int minutes = argc > 2 ? std::atoi(argv[2]) : DEFAULT_MINUTES;
    if (minutes <= 0) {
        std::fprintf(stderr, "usage: %s [output file] [simulated minutes]\n", argv[0]);
        return 2;
    }
    registerModelSets();
    initVESOModelEngine();
    patient* p = createPatient(VESO_PATIENT_ADULT);
    if (p == nullptr || initPatient(p, nullptr) != 0 || p->engine == nullptr)
        return 1;

    float values[VESO_DATABLOCK_SIZE] = {};
    std::vector<bool> taken(VESO_DATABLOCK_SIZE, false);
    inputDefaults(*p->engine, veso_adult_connections, VESO_ADULT_CONNECTIONS, values, taken);
    ownDefaults(*p->engine, values);
    for (const Defining& d : defining)
        values[indexOfAlias(d.alias)] = d.value;
    loadPatientWithData(p, values);

    std::srand(0);
    p->engine->syncData();
    for (int i = 0; i < minutes * TICKS_PER_MINUTE; i++)
        p->engine->tick();

    float result[VESO_DATABLOCK_SIZE];
    std::memcpy(result, p->working.value, sizeof(result));
    for (const Defining& d : defining) {
        const int index = indexOfAlias(d.alias);
        if (result[index] != d.value)
            std::fprintf(stderr, "note: %s runs to %g; the standard adult starts at %g\n", d.alias,
                         (double)result[index], (double)d.value);
        result[index] = d.value;
    }
    destroyPatient(p);
    if (!childbirthDefaults(result, taken))
        return 1;

    // Every variable with a value, then variables at 0 in ascending order
    // until the table lists its 1150; the remaining ones start at 0 anyway.
    std::vector<bool> listing(VESO_DATABLOCK_SIZE, false);
    int count = 0;
    for (int index = 1; index <= VESO_DATABLOCK_MAXINDEX; index++) {
        if (!std::isfinite(result[index])) {
            std::fprintf(stderr, "note: %d is not finite after the run; it starts at 0\n", index);
            result[index] = 0.0f;
        }
        if (result[index] != 0.0f || isDefining(index)) {
            listing[index] = true;
            count++;
        }
    }
    if (count > VESO_STANDARD_MAN_LISTED) {
        std::fprintf(stderr, "%d variables have a value, more than the table lists\n", count);
        return 1;
    }
    for (int index = 1; index <= VESO_DATABLOCK_MAXINDEX && count < VESO_STANDARD_MAN_LISTED; index++) {
        if (!listing[index]) {
            listing[index] = true;
            count++;
        }
    }
    std::vector<int> listed;
    for (int index = 1; index <= VESO_DATABLOCK_MAXINDEX; index++)
        if (listing[index])
            listed.push_back(index);
    return write(path, listed, result) ? 0 : 1;
}
