// A test patient with a PK model in its model slot 11, bound the way the
// model engine binds it: the shell's outputs in the working block and the
// model initialised with the patient. Drugs go into the profile layer with
// the parameters a test gives them.
#pragma once

#include "PKModel.h"
#include "TestPatient.h"

#include <cstring>
#include <string>

namespace pelorin_test {

struct DrugSetup {
    const char* name;
    float lambda1 = 0.1f, lambda2 = 0, lambda3 = 0;
    float a1 = 1, a2 = 0;
    float v1 = 1;
    float keo = 0;
    float kn = 1;
    float alpha7 = 0;
    float betacardiac = 0;
    float edmin = 0, edmax = 1;
    int unitfactor = 1;
};

// Adds a drug to the test patient's profile layer; returns its reference.
inline uint32_t addDrugTo(TestPatient& t, const DrugSetup& s)
{
    uint32_t ref = t.addDrug(s.name);
    drugparameters* d = getDrugParameter(t.p->druglayers, ref);
    d->pk.lambda1 = s.lambda1;
    d->pk.lambda2 = s.lambda2;
    d->pk.lambda3 = s.lambda3;
    d->pk.a1 = s.a1;
    d->pk.a2 = s.a2;
    d->pk.v1 = s.v1;
    d->pk.keo = s.keo;
    d->pk.kn = s.kn;
    d->pk.unitfactor = s.unitfactor;
    d->pd.alpha[7] = s.alpha7;
    d->pd.betacardiac = s.betacardiac;
    d->pd.edmin = s.edmin;
    d->pd.edmax = s.edmax;
    return ref;
}

class PKPatient {
public:
    PKPatient() : pk(5, com_zir::model::BaseModel::ModelConfig(1, 2))
    {
        using namespace com_zir::model;
        shell = createEmptyModel();
        shell->type = MODEL_PK;
        std::strcpy(shell->name, "PK");
        shell->basemodel = &pk;
        t.slots[MODEL_PK] = shell;
        initPatientModel(t.p, MODEL_PK);
        pk.initialize(t.p);
    }

    ~PKPatient()
    {
        t.slots[com_zir::model::MODEL_PK] = nullptr;
        com_zir::model::destroyEmptyModel(shell);
    }

    PKPatient(const PKPatient&) = delete;
    PKPatient& operator=(const PKPatient&) = delete;

    uint32_t addDrug(const DrugSetup& s) { return addDrugTo(t, s); }

    void setWeight(float kg) { shell->inputs[0] = kg; }

    com_zir::model::model* drugShell(const std::string& name)
    {
        auto it = pk.models.find(name);
        return it != pk.models.end() ? it->second : nullptr;
    }
    com_zir::model::pkstates* states(const std::string& name)
    {
        return com_zir::model::getPKModelStates(drugShell(name));
    }
    DrugConcentration* record(const char* name) { return locateDrugConcentration(&t.p->modeldrugdata, name); }
    float output(int position) const { return t.p->working.value[164 + position]; }

    TestPatient t;
    com_zir::model::PKModel pk;
    com_zir::model::model* shell = nullptr;
};

} // namespace pelorin_test
