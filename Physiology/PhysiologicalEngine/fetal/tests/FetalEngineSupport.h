// A childbirth patient whose real model engine a test wires with the part
// of the childbirth set it needs. The fetal and labour classes are in the
// engine's factory; the data blocks are seeded with the models' own
// defaults, the way a stored scenario brings every model value; values are
// read and written by alias.
#pragma once

#include "ANSModel.h"
#include "CTGModel.h"
#include "EngineTestModels.h"
#include "HEMODYNModel.h"
#include "LAModel.h"
#include "MIModel.h"
#include "RGTModel.h"

#include "DataIdentifier.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace fetal_test {

using namespace com_zir::model;

class ChildbirthEngine : public testing::Test {
protected:
    // Builds the engine with this wiring; the generator is seeded with 0,
    // as a patient's start seeds it.
    void build(const ModelSetWiring& wiring)
    {
        std::srand(0);
        ModelEngine::registerModelClass(MODEL_LA, modelClassOf<LAModel>());
        ModelEngine::registerModelClass(MODEL_RGT, modelClassOf<RGTModel>());
        ModelEngine::registerModelClass(MODEL_CTG, modelClassOf<CTGModel>());
        ModelEngine::registerModelClass(MODEL_HEMODYN, modelClassOf<HEMODYNModel>());
        ModelEngine::registerModelClass(MODEL_ANS, modelClassOf<ANSModel>());
        ModelEngine::registerModelClass(MODEL_MI, modelClassOf<MIModel>());
        ModelEngine::registerModelSet(MODEL_SET_CHILDBIRTH, wiring);
        ep = std::make_unique<pelorin_test::EnginePatient>(VESO_PATIENT_CHILDBIRTH);
        ep->engine->initialize();
        for (BaseModel* m : ep->engine->getModels())
            for (ModelDataGroup* g : {m->GetParameterData(), m->GetStateData(), m->GetOutputData()})
                seed(g);
    }

    static int indexOf(const char* alias)
    {
        _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnitByAlias(VESO_PATIENT_CHILDBIRTH, alias);
        return unit != nullptr ? unit->index : 0;
    }
    float live(const char* alias) const { return ep->t.p->live.value[indexOf(alias)]; }
    float working(const char* alias) const { return ep->t.p->working.value[indexOf(alias)]; }
    void setLive(const char* alias, float v) { ep->t.p->live.value[indexOf(alias)] = v; }
    void setWorking(const char* alias, float v) { ep->t.p->working.value[indexOf(alias)] = v; }
    void tick() { ep->engine->tick(); }

    std::unique_ptr<pelorin_test::EnginePatient> ep;

private:
    void seed(ModelDataGroup* group)
    {
        std::vector<ModelData*> items;
        group->getModelData(items);
        for (ModelData* item : items) {
            setWorking(item->getId(), item->getAsFloat());
            setLive(item->getId(), item->getAsFloat());
        }
    }
};

} // namespace fetal_test
