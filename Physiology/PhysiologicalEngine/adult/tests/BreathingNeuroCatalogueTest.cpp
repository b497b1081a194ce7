// Type, name, groups and every variable with its default, in registration
// order, of the breathing, lung, blockade, intracranial and neurology models:
// the names are the interface by which the engine wires and saves them.
#include "ModelTestSupport.h"

#include "icp.h"
#include "lcwm.h"
#include "neurology.h"
#include "pdcb.h"
#include "pdnmb.h"
#include "rrmpg.h"
#include "rrwpc.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace com_zir::model;
using pelorin_test::expectRegistration;

namespace {

// The first number is the repetition count and the second the execution group. Group 1 gives a
// step of 12 ms, group 2 one of 120 ms and group 3 one of 1000 ms, as the table in the first test
// shows.
const BaseModel::ModelConfig ONCE(1, 1);

} // namespace

// The models are built with the same ids and groups as in the engine tests, then checked through
// the base class, so one loop covers them whatever their own types are.
TEST(BreathingNeuroCatalogue, TypesNamesAndSteps)
{
    RRWPCModel rrwpc(10, BaseModel::ModelConfig(1, 3));
    RRMPGModel rrmpg(11, ONCE);
    LCWMModel lcwm(12, ONCE);
    PDNMBModel pdnmb(8, BaseModel::ModelConfig(1, 3));
    PDCBModel pdcb(7, BaseModel::ModelConfig(1, 3));
    ICPModel icp(22, BaseModel::ModelConfig(40, 2));
    NEUROLOGYModel neuro(23, BaseModel::ModelConfig(1, 2));
    // Rows hold plain pointers to the models above, which live on the stack of this test and
    // outlast the table.
    struct Row {
        BaseModel* model;
        ModelType type;
        const char* name;
        // Milliseconds, fixed by the group alone: ICP repeats 40 times per cycle and still reports
        // 120, so the step is not divided by the repetition count. The 1000 of group 3 is a
        // nominal value, since the engine times that group by the published RRATE.
        unsigned int step;
        // False for the models that keep nothing in a registered state block between cycles.
        // Giving one of them a state variable means changing its row here as well.
        bool hasStates;
    } rows[] = {
        {&rrwpc, MODEL_RRWPC, "RRWPC", 1000, false}, {&rrmpg, MODEL_RRMPG, "RRMPG", 12, true},
        {&lcwm, MODEL_LCWM, "LCWM", 12, true},       {&pdnmb, MODEL_PDNMB, "PDNMB", 1000, false},
        {&pdcb, MODEL_PDCB, "PDCB", 1000, false},    {&icp, MODEL_ICP, "ICP", 120, true},
        {&neuro, MODEL_NEUROLOGY, "NEUROLOGY", 120, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.model->getModelType(), r.type) << r.name;
        // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(r.model->getModelName(), r.name);
        EXPECT_EQ(r.model->getIntegrationStep(), r.step) << r.name;
        EXPECT_EQ(r.model->getModelVersion(), 1u);
        EXPECT_NE(r.model->GetParameterData(), nullptr) << r.name;
        EXPECT_NE(r.model->GetInputData(), nullptr) << r.name;
        EXPECT_NE(r.model->GetOutputData(), nullptr) << r.name;
        // A model without states must return null rather than an empty block, so presence is
        // compared with the flag in both directions.
        EXPECT_EQ(r.model->GetStateData() != nullptr, r.hasStates) << r.name;
    }
    // Only ICP is built with more than one repetition, so it is the one that shows the count being
    // taken from the configuration.
    EXPECT_EQ(icp.getRepetitionCount(), 40u);
}

TEST(BreathingNeuroCatalogue, BreathingPatternVariables)
{
    // The group given here does not matter, as only registered names, their order and their
    // defaults are looked at and the model is not run.
    RRWPCModel m(10, ONCE);
    // KPMUS turns tidal volume into muscle pressure: 0.0126 times 499.97 gives the 6.30 of a
    // default breath. RRMINVALUE is 0, yet a breath without drive still runs at 4 per minute, so
    // that floor does not come from this default.
    expectRegistration(m.GetParameterData(), {{"KPMUS", 0.0126f}, {"RRMINVALUE", 0}, {"RRMAXVALUE", 40}});
    // FN and VTN are overrides, and NAN means that none is set. Zero could not serve for that,
    // because a rate override of 0 asks for an apnoea breath. DVE and TidalVolOverFreq together
    // fix the pattern: the root of 5500 times 45.45 is a volume of 499.97, and the root of 5500 /
    // 45.45 is a rate of 11.0006.
    expectRegistration(m.GetInputData(), {{"FRR", 1},
                                          {"FVT", 1},
                                          {"FVTRR", 1},
                                          {"ITOE", 2},
                                          {"RHYTHM", 0},
                                          {"VTF", 1},
                                          {"DVE", 5500},
                                          {"TidalVolOverFreq", 45.45f},
                                          {"FN", NAN},
                                          {"VTN", NAN},
                                          {"PEA", 0},
                                          {"FORCE_APNEA", 0},
                                          {"FORCE_ASYSTOLE", 0}});
    // These are start values that stand until the first run, not results of the default inputs:
    // that run replaces FN 10 by 10.99 and RRATE 6 by 5.46. RRCLK starts at -1 so that the first
    // breath counts it up to 0.
    expectRegistration(m.GetOutputData(), {{"FN", 10},
                                           {"RRATE", 6},
                                           {"VTN", 500},
                                           {"TIN", 2.099f},
                                           {"TEN", 2.901f},
                                           {"PMUSN", 5.7f},
                                           {"APNEA", 0},
                                           {"RRCLK", -1}});

    RRMPGModel g(11, ONCE);
    // KE sets how fast the pressure falls in expiration, as exp(-KE * t / TEN). With 4, the
    // pressure halfway through expiration is exp(-2), or about 0.14 of the peak.
    expectRegistration(g.GetParameterData(), {{"KE", 4}});
    // The same four names and defaults as the outputs of RRWPC, which feed these inputs in the
    // engine. A change on one side has to be made on the other too.
    expectRegistration(g.GetInputData(), {{"TIN", 2.099f}, {"TEN", 2.901f}, {"PMUSN", 5.7f}, {"RRCLK", -1}});
    // TR is the time since the breath began, in seconds, and RRCLK_S the breath clock last seen. A
    // difference between RRCLK_S and the input RRCLK restarts TR.
    expectRegistration(g.GetStateData(), {{"TR", 0}, {"RRCLK_S", 0}});
    expectRegistration(g.GetOutputData(), {{"PMUS", 5.7f}});
}

TEST(BreathingNeuroCatalogue, LungMechanicsVariables)
{
    LCWMModel m(12, ONCE);
    // KLCWM times IPLEE is 0.76 * -4 = -3.04, the value PTH takes in the engine test of the lungs
    // at rest. The left and right lungs have separate entries with equal defaults, so a change
    // meant for both has to be made twice.
    expectRegistration(m.GetParameterData(), {{"KLCWM", 0.76f},
                                              {"IPLEE", -4},
                                              {"CLUNGL", 100},
                                              {"CLUNGR", 100},
                                              {"VSATLUNGL", 2080},
                                              {"VSATLUNGR", 2080},
                                              {"CSATLUNGL", 100},
                                              {"CSATLUNGR", 100},
                                              {"CCW", 200},
                                              {"CSATCW", 200},
                                              {"RUA", 0.00185f},
                                              {"RBL", 0.0037f},
                                              {"RBR", 0.0037f},
                                              {"PTHOFFSET", 2},
                                              {"FPMUS", 1.37f}});
    // LCWMTYPE 0 selects the mathematical lungs. HWVAL and HWVAR carry the hardware's volumes and
    // become the lung volumes in mode 1. FRC 2300 is the sum of the two starting volumes of 1150,
    // and PMUS 5.7 repeats the default output of RRMPG.
    expectRegistration(m.GetInputData(), {{"FCCW", 1},
                                          {"FCCWD", 1},
                                          {"FRC", 2300},
                                          {"FCLL", 1},
                                          {"FCLR", 1},
                                          {"VSATCW", 3900},
                                          {"SWLLTONG", 0},
                                          {"AWOCCLU", 0},
                                          {"BROCCLUL", 0},
                                          {"BROCCLUR", 0},
                                          {"LARYNSPASM", 0},
                                          {"INTUBATION", 0},
                                          {"FRBL", 1},
                                          {"FRBR", 1},
                                          {"VIPLL", 0},
                                          {"VIPLR", 0},
                                          {"CHEST_COMP_EFFICACY", 1},
                                          {"CHEST_COMP_VENT_EFFICACY", 0.02f},
                                          {"PCC", 0},
                                          {"PM", 0},
                                          {"FIPLL", 0},
                                          {"FIPLR", 0},
                                          {"HWVAL", 0},
                                          {"HWVAR", 0},
                                          {"LCWMTYPE", 0},
                                          {"PEEP", 0},
                                          {"PMUS", 5.7f},
                                          {"RUAFACTOR", 1}});
    // Each lung starts with half of FRC, 2300 / 2 = 1150, and the VAESB pair starts from the same
    // volume. If the FRC default changes, these four and the outputs VAL and VAR should be looked
    // at with it.
    expectRegistration(m.GetStateData(), {{"VAL_S", 1150},
                                          {"VAR_S", 1150},
                                          {"VIPLL_S", 0},
                                          {"VIPLR_S", 0},
                                          {"VAESBL_S", 1150},
                                          {"VAESBR_S", 1150},
                                          {"VTIDAL_S", 500},
                                          {"VTFLAG_S", 1},
                                          {"VTPM_S", 1}});
    // RUAEFF, RBLEFF and RBREFF start at the plain resistances RUA, RBL and RBR, in line with the
    // factors RUAFACTOR, FRBL and FRBR that default to 1. VTPM starts at 500 like VTIDAL_S, not at
    // the 1 of VTPM_S.
    expectRegistration(m.GetOutputData(), {{"VAL", 1150},
                                           {"VAR", 1150},
                                           {"PTH", -4},
                                           {"VCWL", 0},
                                           {"VCWR", 0},
                                           {"FAL", 0},
                                           {"FAR", 0},
                                           {"PPISTONL", 0},
                                           {"PPISTONR", 0},
                                           {"FESBL", 0},
                                           {"FESBR", 0},
                                           {"RUAEFF", 0.00185f},
                                           {"RBLEFF", 0.0037f},
                                           {"RBREFF", 0.0037f},
                                           {"PC", 0},
                                           {"VTPM", 500},
                                           {"PEEPPM", 0}});
    // The entries are whole numbers that a float holds exactly, so they can be compared without a
    // tolerance. The bound of 8 is fixed in the test and must follow the length of the table, or
    // the loop would miss entries or read past its end.
    const float expected[8] = {1, 5, 5, 5, 30, 60, 60, 70};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(airwayResistanceFactor[i], expected[i]) << i;
}

TEST(BreathingNeuroCatalogue, ControlAndBlockadeVariables)
{
    PDCBModel c(7, ONCE);
    // CE_DVE0 and CE_VTOVRF0 are the drive at rest and appear again as the output defaults below
    // and as the input defaults of RRWPC. At CE_DVE_MAX, 80000 with a ratio of 45.45, the rate
    // would be about 41.95, already above the RRMAXVALUE of 40.
    expectRegistration(c.GetParameterData(), {{"CV_PAPO2_MIN", 20},
                                              {"CV_PAPCO2_MIN", 20},
                                              {"CV_PAPCO2_MAX", 70},
                                              {"CE_DVE0", 5500},
                                              {"CE_VTOVRF0", 45.45f},
                                              {"D_DVE_PAPO2_0", -840},
                                              {"D_DVE_PAPCO2_0", 1680},
                                              {"CE_DVE_MIN", 0},
                                              {"CE_DVE_MAX", 80000},
                                              {"CE_VTOVRF_MIN", 0},
                                              {"CE_VTOVRF_MAX", 1000}});
    // The default gas values lie a little off the set points, 104.5 against 100 and 40.1 against
    // 40. The defaults are therefore not an exact balance point.
    expectRegistration(c.GetInputData(), {{"FRESPGAIN", 1},
                                          {"CO2SP", 40},
                                          {"O2SP", 100},
                                          {"PAPO2", 104.5f},
                                          {"PAPCO2", 40.1f},
                                          {"BASELINE_DVE", 0},
                                          {"BASELINE_VTOVRF", 0},
                                          {"POTENCY_RESP_DVE", 0}});
    // Both names match inputs of RRWPC letter for letter, including the mixed case of
    // TidalVolOverFreq.
    expectRegistration(c.GetOutputData(), {{"DVE", 5500}, {"TidalVolOverFreq", 45.45f}});

    PDNMBModel b(8, ONCE);
    expectRegistration(b.GetParameterData(), {{"CE_STHD0", 0}, {"CE_STHD_MIN", 0}, {"CE_STHD_MAX", 100}});
    // BLOCKADE is an override with NAN for unset, since 0 is a real value meaning no block. The
    // model also has an output of this name, so the two are told apart only by their blocks.
    expectRegistration(b.GetInputData(), {{"BASELINE_STHD", 0},
                                          {"RECEPTOR_BLK_EFF", 0},
                                          {"RECEPTOR_BLK_TYPE", 0},
                                          {"EDROPHONIUM", 0},
                                          {"NEOSTIGMINE", 0},
                                          {"BLOCKADE", NAN}});
    // Without blockade VTF is 1 and the breath keeps its full volume. A linear block of 30 gives
    // 0.7, which cuts a volume of 499.97 to about 349.98.
    expectRegistration(b.GetOutputData(), {{"VTF", 1}, {"BLOCKADE", 0}, {"NMBTYPE", 0}});
}

TEST(BreathingNeuroCatalogue, IntracranialAndNeurologyVariables)
{
    ICPModel m(22, BaseModel::ModelConfig(40, 2));
    // GAUT, GCO2, RO, RVS1 and TCO2 have an input of the same name with _FACTOR added. ICP_KE
    // breaks the pattern: its counterpart is KE_FACTOR, without the prefix.
    expectRegistration(m.GetParameterData(), {{"RF", 2380},   {"RPV", 0.88f},   {"RLA", 0.6f},   {"KR", 13100},
                                              {"DCPA1", 2.87f}, {"DCPA2", 0.164f}, {"CPAN", 0.205f}, {"KVEN", 0.155f},
                                              {"PV1", -2.5f},  {"PVS", 6},      {"TAUT", 20},    {"KMAP", 0.29f},
                                              {"KPVS", 0.1121f}, {"QN", 12.5f},  {"BCO2", 0.5f},  {"KCO2", 15},
                                              {"GAUT", 3},     {"GCO2", 8},     {"RO", 526.3f},  {"ICP_KE", 0.077f},
                                              {"RVS1", 0.366f}, {"TCO2", 40}});
    // MAP and PAPCO2 are the values the engine test holds while the pressure settles, so that test
    // runs at the default load. The factors start at 1.
    expectRegistration(m.GetInputData(), {{"GAUT_FACTOR", 1},
                                          {"GCO2_FACTOR", 1},
                                          {"RO_FACTOR", 1},
                                          {"KE_FACTOR", 1},
                                          {"RVS1_FACTOR", 1},
                                          {"TCO2_FACTOR", 1},
                                          {"PREGULATIONCO2", 40},
                                          {"DEGELEVATIONHEAD", 0},
                                          {"HBF", 0},
                                          {"CRANIECTOMY", 0},
                                          {"ICPCATH", 1},
                                          {"MAP", 78.101f},
                                          {"PAPCO2", 40.1f}});
    // PIC_S starts at 9.4 while the output INTRACRANIALP starts at 8. They come together once the
    // model runs: after two minutes both are near 10.3.
    expectRegistration(m.GetStateData(), {{"PIC_S", 9.4f},
                                          {"PPA_S", 54.7f},
                                          {"PV_S", 13.9f},
                                          {"XAUT_S", -0.03f},
                                          {"XCO2_S", 0},
                                          {"PCP_S", 0},
                                          {"HBF_S", 0},
                                          {"ELEV_ONSET_START_S", 0},
                                          {"ELEV_DELTA_S", 0}});
    // CEREBRALPP is 0 just until the model runs; it settles near 67.8, which is MAP 78.1 less the
    // 10.3 of INTRACRANIALP. EYE likewise goes from 0 to 1.
    expectRegistration(m.GetOutputData(), {{"INTRACRANIALP", 8}, {"PUPIL", 0}, {"EYE", 0}, {"CEREBRALPP", 0}});

    NEUROLOGYModel n(23, ONCE);
    // EYENMB is the blockade above which the patient counts as unconscious. The comparison is
    // strict: the engine test finds a blockade of exactly 30 still conscious and one of 80 not.
    expectRegistration(n.GetParameterData(), {{"EYESPO2", 75}, {"EYEVT", 1500}, {"EYENMB", 30}});
    // The last letter of PUPILDIAMODEL and PUPILDIAMODER is the side, left or right, after the
    // word MODE. FN, VTN and TIN repeat the output defaults of RRWPC, and BLOCKADE that of PDNMB.
    expectRegistration(n.GetInputData(), {{"PUPILDIAMODEL", 2},
                                          {"PUPILDIAMODER", 2},
                                          {"FN", 10},
                                          {"VTN", 500},
                                          {"SAO2", 98},
                                          {"BLOCKADE", 0},
                                          {"MORPHINEC", 0},
                                          {"FORCE_UNCONSCIOUS", 0},
                                          {"TIN", 2.099f}});
    // 4.7 is also what the model computes in pupil mode 2 without morphine, so the first run from
    // the defaults leaves the size unchanged.
    expectRegistration(n.GetOutputData(), {{"EYESPDL", 4.7f},
                                           {"EYESPDR", 4.7f},
                                           {"EYESBML", 1},
                                           {"EYESBMR", 1},
                                           {"UNCONSCIOUS", 0}});
}
