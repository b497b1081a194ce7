// The fixture of the snapshot-document tests: real adult patients with the
// adult schema's drugs from the seeded drug configuration of the test
// cluster, run without threads, and the helpers to hold a model value, to
// write a patient's document and to read it back as a tree.
#pragma once

#include "CaptureLog.h"
#include "DatabaseTest.h"
#include "FakeCMPatient.h"
#include "RealPatient.h"

#include "DataBlockAccess.h"
#include "PKModel.h"
#include "PatientDrugs.h"
#include "VESOCoreManagerPatientSnapshot.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>

namespace pt = boost::property_tree;

class SnapshotTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        real_patient::setUpModelEngine();
    }

public:
    // The standard adult, with its drugs (the anaesthetic gases are given
    // to it at start) or without any, a few ticks into its physiology.
    static real_patient::PatientPtr adult(bool drugs = true)
    {
        real_patient::PatientPtr p(createPatientWithVESOTemplate(VESO_PATIENT_ADULT));
        drugpath path{VESO_PATIENT_ADULT, 0, 0, std::string()};
        if (drugs) {
            EXPECT_EQ(setPatientProfileDrug(p.get(), &path, "adult"), 0);
        }
        captureLog([&] { real_patient::prepareWithoutThreads(p.get()); });
        real_patient::ticks(p.get(), 50);
        return p;
    }

    static int indexOf(const char* alias)
    {
        return com_zir::model::getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, alias)->index;
    }

    // Writes value into the live block with the flag, as an outside write
    // does, and ticks once so that the models take it.
    static void setFromOutside(patient* p, const char* alias, float value, int32_t flag)
    {
        uint32_t reference = com_zir::model::variableIndexToReference(indexOf(alias));
        int32_t mode = flag;
        patient_model_x_arg arg{1, &reference, nullptr, &value, &mode};
        ASSERT_EQ(setPatientModelDataByReferences(p, &arg), 0);
        real_patient::ticks(p, 1);
    }

    static int32_t flagOf(patient* p, int index)
    {
        return com_zir::model::blockFlagOf(&p->indicator, index).load();
    }

    // The state of a drug of the patient's PK model, or null.
    static const com_zir::model::pkstates* drugStates(patient* p, const std::string& name)
    {
        auto* pk = dynamic_cast<com_zir::model::PKModel*>(com_zir::model::pkShellOf(p)->basemodel);
        auto it = pk->models.find(name);
        return it != pk->models.end() ? com_zir::model::getPKModelStates(it->second) : nullptr;
    }

    static std::string write(patient* p, SavedList& kept)
    {
        std::string text;
        EXPECT_EQ(serializeModelPatientData(p, &kept.a, text), 1);
        return text;
    }

    static pt::ptree parse(const std::string& text)
    {
        pt::ptree tree;
        std::istringstream in(text);
        pt::read_json(in, tree);
        return tree;
    }
};
