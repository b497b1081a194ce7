// The fetal hemodynamics model: its variables, the conserved fetal blood
// volume, the cycle summaries at the beats, the umbilical conductances
// under cord compression, the mother's blood loss from the intervillous
// space, and the freezes at delivery and while the heart period is not
// positive.
#include "HEMODYNModel.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace com_zir::model;
using pelorin_test::registeredIds;
using pelorin_test::runTick;

namespace {

constexpr float TICK = 0.012f;
constexpr float DT = 0.001f;
constexpr float TOTAL = 405.9f;

// The model with beats at its heart period, counted the way the autonomic
// model counts them and seen at the first repetition of a tick.
struct Circulation {
    HEMODYNModel model{17, BaseModel::ModelConfig(12, 1)};
    float sinceBeat = 0.0f;

    void beat() { model.input.HRSYNC_F.value = std::fmod(model.input.HRSYNC_F.value + 1.0f, 1024.0f); }
    void run(float seconds)
    {
        for (int i = 0; i < (int)(seconds / TICK + 0.5f); i++) {
            sinceBeat += TICK;
            if (model.input.HP_F.value > 0.0f && sinceBeat >= model.input.HP_F.value) {
                sinceBeat -= model.input.HP_F.value;
                beat();
            }
            runTick(model);
        }
    }
    std::vector<float> volumes()
    {
        std::vector<float> out;
        for (const char* id : {"VLA_S", "VLV_S", "VAA_S", "VAD_S", "VMYO_S", "VBR_S", "VUB_S", "VLB_S", "VIVC_S",
                               "VSVC_S", "VPL_S", "VRA_S", "VRV_S", "VPA_S", "VLUNG_S", "VPV_S"})
            out.push_back(model.state.find(id)->getAsFloat());
        return out;
    }
    float totalVolume()
    {
        double sum = 0;
        for (float v : volumes())
            sum += v;
        return (float)sum;
    }
    std::vector<float> fetalOutputs()
    {
        std::vector<float> out;
        for (const std::string& id : pelorin_test::registeredIds(&model.output))
            if (id != "VPLM" && id != "FPLMIN_F" && id != "FPLMOUT_F" && id != "UBLM")
                out.push_back(model.output.find(id.c_str())->getAsFloat());
        return out;
    }
};

} // namespace

TEST(FetalHemodynamicsModel, VariablesAndCatalogue)
{
    HEMODYNModel m(17, BaseModel::ModelConfig(12, 1));
    EXPECT_EQ(m.getModelType(), MODEL_HEMODYN);
    EXPECT_STREQ(m.getModelName(), "HEMODYN");
    EXPECT_FLOAT_EQ((float)m.getIntegrationStep() / (m.getRepetitionCount() * 1000.0f), DT);

    std::vector<std::string> p = pelorin_test::registeredIds(&m.parameter);
    ASSERT_EQ(p.size(), 58u);
    EXPECT_EQ(p.front(), "VTOTAL_F");
    EXPECT_EQ(p[26], "LDA_F");
    EXPECT_EQ(p.back(), "VDTHR_HEMO_F");
    EXPECT_FLOAT_EQ(m.parameter.RRAIN1_F.value, 0.1224f);
    EXPECT_FLOAT_EQ(m.parameter.VRVU_F.value, -3.0f);
    EXPECT_FLOAT_EQ(m.parameter.CPLMOUT.value, 0.7906f);

    std::vector<std::string> in = pelorin_test::registeredIds(&m.input);
    ASSERT_EQ(in.size(), 20u);
    EXPECT_EQ(in.front(), "UCFACTOR");
    EXPECT_EQ(in[12], "HRSYNC_F");
    const std::vector<std::string> gates = {"UCCOMPFACTOR", "BABY_DELIVERED", "PATIENT_IN_POSTPARTUM",
                                            "DELIVERY_TYPE"};
    EXPECT_EQ(std::vector<std::string>(in.end() - 4, in.end()), gates);
    EXPECT_FLOAT_EQ(m.input.HP_F.value, 0.4285714f);
    EXPECT_FLOAT_EQ(m.input.MAP.value, 78.101f);

    std::vector<std::string> s = pelorin_test::registeredIds(&m.state);
    ASSERT_EQ(s.size(), 27u);
    EXPECT_EQ(s.front(), "VLA_S");
    EXPECT_EQ(s[11], "FDA_S");
    EXPECT_EQ(s.back(), "TPAA_S");
    EXPECT_FLOAT_EQ(m.state.VPLM_S.value, 330.6207f);
    EXPECT_FLOAT_EQ(m.state.TPAA_S.value, 19932.12f);

    std::vector<std::string> o = pelorin_test::registeredIds(&m.output);
    ASSERT_EQ(o.size(), 42u);
    EXPECT_EQ(o.front(), "VPLM");
    EXPECT_EQ(o[10], "VLA_F");
    EXPECT_EQ(o[25], "VPV_F");
    EXPECT_EQ(o.back(), "MFMYOIN_F");
    EXPECT_FLOAT_EQ(m.output.VLUNG_F.value, 17.45f);
    EXPECT_FLOAT_EQ(m.output.FDA_F.value, 12.33f);
}

TEST(FetalHemodynamicsModel, BloodLossLevels)
{
    HEMODYNModel m(17, BaseModel::ModelConfig(12, 1));
    const std::pair<int, float> levels[] = {{-1, 0}, {0, 0}, {1, 0.25f}, {2, 0.5f}, {3, 0.75f}, {4, 1}, {5, 0}};
    for (auto [level, share] : levels)
        EXPECT_EQ(m.getUBLFactorValue(level), share) << level;
}

// The fetal blood is conserved from the first step on, beat after beat;
// and the circulation settles where its defaults say: a mean aortic
// pressure of about 51 mmHg and the documented ventricular volumes and
// myocardial inflow.
TEST(FetalHemodynamicsModel, ConservedVolumeAndSteadyCycle)
{
    Circulation c;
    runTick(c.model);
    EXPECT_NEAR(c.totalVolume(), TOTAL, 1e-3f);
    for (int second = 0; second < 60; second++) {
        c.run(1.0f);
        ASSERT_NEAR(c.totalVolume(), TOTAL, 2e-3f) << second;
    }
    const HEMODYNModel::OutputData& o = c.model.output;
    EXPECT_NEAR(o.MPAA_F.value, 51.0f, 0.5f);
    EXPECT_NEAR(o.VLVES_F.value, 2.03f, 0.05f);
    EXPECT_NEAR(o.VLVED_F.value, 6.51f, 0.1f);
    EXPECT_NEAR(o.VRVES_F.value, 2.18f, 0.05f);
    EXPECT_NEAR(o.VRVED_F.value, 9.32f, 0.15f);
    EXPECT_NEAR(o.MFMYOIN_F.value, 0.72f, 0.01f);
    for (float v : c.volumes())
        EXPECT_GT(v, 0.0f);
}

// A beat publishes the cycle that just ended: the extremes of the
// ventricular volumes over its steps and the means of the aortic pressure
// and myocardial inflow; the beat's own step already counts to the next.
TEST(FetalHemodynamicsModel, CycleSummaryAtTheBeat)
{
    Circulation c;
    c.run(5.0f);
    HEMODYNModel& m = c.model;
    const HEMODYNModel::ParameterData& p = m.parameter;
    c.beat();

    float lvMin = 0, lvMax = 0, rvMin = 0, rvMax = 0;
    double pressureSum = 0, inflowSum = 0;
    int steps = 0;
    for (int cycle = 0; cycle < 4; cycle++) {
        for (int t = 0; t < 36; t++) {
            for (int rep = 0; rep < 12; rep++) {
                float pAA = p.EAA_F.value * (m.state.VAA_S.value - p.VAAU_F.value);
                m.runModelOutput();
                if (t == 0 && rep == 0) {
                    if (cycle > 0) {
                        EXPECT_FLOAT_EQ(m.output.VLVES_F.value, lvMin);
                        EXPECT_FLOAT_EQ(m.output.VLVED_F.value, lvMax);
                        EXPECT_FLOAT_EQ(m.output.VRVES_F.value, rvMin);
                        EXPECT_FLOAT_EQ(m.output.VRVED_F.value, rvMax);
                        EXPECT_NEAR(m.output.MPAA_F.value, pressureSum / steps, 1e-3);
                        EXPECT_NEAR(m.output.MFMYOIN_F.value, inflowSum / steps, 1e-5);
                    }
                    EXPECT_EQ(m.state.CCYCLE_S.value, 0.0f);
                    lvMin = rvMin = INFINITY;
                    lvMax = rvMax = -INFINITY;
                    pressureSum = inflowSum = 0;
                    steps = 0;
                }
                float inflow = m.output.FMYOIN_F.value;
                m.runModelState();
                lvMin = std::min(lvMin, m.state.VLV_S.value);
                lvMax = std::max(lvMax, m.state.VLV_S.value);
                rvMin = std::min(rvMin, m.state.VRV_S.value);
                rvMax = std::max(rvMax, m.state.VRV_S.value);
                pressureSum += pAA;
                inflowSum += inflow;
                steps++;
            }
        }
        EXPECT_EQ(m.state.CCYCLE_S.value, (float)steps);
        c.beat();
    }
}

// Cord compression acts only from the threshold pressure on, and at
// 100 mmHg with full compression leaves the floors of the umbilical
// conductances, times the umbilical factor.
TEST(FetalHemodynamicsModel, CordCompression)
{
    struct Case {
        float iup, compression, umbilical, inFactor, outFactor;
    };
    const Case cases[] = {
        {40, 1, 1, 1, 1},     {50, 1, 1, 1, 1},          {75, 0.5f, 1, 0.75f, 0.75f}, {100, 1, 1, 0.001f / 0.182f, 0.01f},
        {100, 1, 2, 0.001f / 0.182f, 0.01f}, {120, 0.5f, 1, 0.5f, 0.3f}, {100, 0, 1, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.iup << " mmHg, compression " << k.compression);
        HEMODYNModel m(17, BaseModel::ModelConfig(12, 1));
        const HEMODYNModel::ParameterData& p = m.parameter;
        m.input.IUP_F.value = k.iup;
        m.input.UCCOMPFACTOR.value = k.compression;
        m.input.UCCFACTOR.value = k.umbilical;
        m.runModelOutput();
        float pAD = p.EAD_F.value * (m.state.VAD_S.value - p.VADU_F.value);
        float pPL = p.EPL_F.value * (m.state.VPL_S.value - p.VPLU_F.value);
        float pIVC = p.EIVC_F.value * (m.state.VIVC_S.value - m.input.VIVCU_F.value);
        EXPECT_NEAR(m.output.FPLIN.value, (pAD - pPL) * p.CPLIN_F.value * k.inFactor * k.umbilical, 1e-4f);
        EXPECT_NEAR(m.output.FPLOUT.value, (pPL - pIVC) * p.CPLOUT_F.value * k.outFactor * k.umbilical, 1e-4f);
    }
}

// A blood-loss level takes its share of the mother's intervillous inflow;
// all of it at level 4, so none enters the space. Levels are truncated,
// and an inflow running backwards loses nothing.
TEST(FetalHemodynamicsModel, IntervillousBloodLoss)
{
    struct Case {
        float level, map, share;
    };
    const Case cases[] = {{4, 78.101f, 1}, {2.7f, 78.101f, 0.5f}, {0, 78.101f, 0}, {5, 78.101f, 0},
                          {-1, 78.101f, 0}, {NAN, 78.101f, 0},  {4, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "level " << k.level << ", MAP " << k.map);
        HEMODYNModel m(17, BaseModel::ModelConfig(12, 1));
        m.input.UBLFACTOR.value = k.level;
        m.input.MAP.value = k.map;
        float volume = m.state.VPLM_S.value;
        float outflow = m.state.FPLMOUT_S.value;
        m.runModelOutput();
        float inflow = m.output.FPLMIN_F.value;
        EXPECT_EQ(inflow > 0.0f, k.map > 0.0f);
        EXPECT_FLOAT_EQ(m.output.UBLM.value, inflow * k.share);
        m.runModelState();
        EXPECT_NEAR(m.state.VPLM_S.value, volume + (inflow - m.output.UBLM.value - outflow) * DT, 1e-5f);
    }
}

// Without a fetus, or without a positive heart period, the fetal volumes,
// flows and summaries stand still and keep their sum, while the mother's
// intervillous space goes on. A negative or unknown period moves no blood:
// integrating with the flows of an earlier step would drift the volumes.
TEST(FetalHemodynamicsModel, FreezesWithoutFetusOrHeartPeriod)
{
    struct Case {
        const char* what;
        bool delivered, postpartum;
        int deliveryType;
        float period;
    };
    const Case cases[] = {{"delivered", true, false, 0, 0.4285714f},  {"postpartum", false, true, 0, 0.4285714f},
                          {"delivery type 4", false, false, 4, 0.4285714f}, {"heart period 0", false, false, 0, 0},
                          {"negative heart period", false, false, 0, -0.5f}, {"unknown heart period", false, false, 0, NAN}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Circulation c;
        c.run(2.0f);
        std::vector<float> volumes = c.volumes();
        std::vector<float> outputs = c.fetalOutputs();
        c.model.input.delivery.babyDelivered.value = k.delivered;
        c.model.input.delivery.postpartum.value = k.postpartum;
        c.model.input.delivery.deliveryType.value = k.deliveryType;
        c.model.input.HP_F.value = k.period;
        c.model.input.MAP.value = 60.0f;
        float intervillous = c.model.output.VPLM.value;
        for (int i = 0; i < 5; i++) {
            c.beat();
            c.run(0.5f);
        }
        EXPECT_EQ(c.volumes(), volumes);
        EXPECT_EQ(c.fetalOutputs(), outputs);
        EXPECT_NEAR(c.totalVolume(), TOTAL, 2e-3f);
        EXPECT_LT(c.model.output.VPLM.value, intervillous - 1.0f);
    }
}
