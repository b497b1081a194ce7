// The chemical control of breathing and the neuromuscular blockade: the
// drive at and away from the set points with its limits and drug effects,
// and the two blockade curves with reversal and override.
#include "ModelTestSupport.h"

#include "pdcb.h"
#include "pdnmb.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace com_zir::model;
using pelorin_test::runTick;

// Runs the breathing drive and neuromuscular blockade models one tick at a time and checks their
// outputs against expected numbers. Each table row gets a new model, with inputs set before
// runTick and outputs read after it, so nothing carries over between rows. The set point test
// instead ticks one model twice, and its second tick builds on the inputs left by the first.
TEST(ChemicalControl, DriveFromTheBloodGases)
{
    struct Case {
        const char* what;
        // The last three are fractional changes: 0 leaves a term alone and -1 removes it. A
        // ratioEffect of -0.5 turns 45.45 into 22.725.
        float pao2, paco2, baseline, potency, ratioEffect;
        // The drive is 5500 at a PaCO2 of 40 and moves by 1680 per mmHg, so 38 takes off 3360. At
        // 90, counted as 70, it gains 50400; with 67200 from hypoxia the sum of 123100 is held at
        // 80000.
        float dve, ratio;
    } cases[] = {
        {"defaults", 104.5f, 40.1f, 0, 0, 0, 5668, 45.45f},
        {"hypoxia counts from 20 mmHg", 10, 40, 0, 0, 0, 5500 + 67200, 45.45f},
        {"hypercapnia counts to 70 mmHg", 104.5f, 90, 0, 0, 0, 55900, 45.45f},
        {"both together are capped", 10, 90, 0, 0, 0, 80000, 45.45f},
        {"hypocapnia never goes below 0", 104.5f, 20, 0, 0, 0, 0, 45.45f},
        {"hypocapnia lowers the drive", 104.5f, 38, 0, 0, 0, 5500 - 3360, 45.45f},
        {"baseline removed", 104.5f, 40, -1, 0, 0, 0, 45.45f},
        {"chemical drive removed", 30, 60, 0, -1, 0, 5500, 45.45f},
        {"ratio halved", 104.5f, 40, 0, 0, -0.5f, 5500, 22.725f},
        {"ratio never below 0", 104.5f, 40, 0, 0, -2, 5500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PDCBModel m(7, BaseModel::ModelConfig(1, 3));
        m.input.PAPO2.value = c.pao2;
        m.input.PAPCO2.value = c.paco2;
        m.input.BASELINE_DVE.value = c.baseline;
        m.input.POTENCY_RESP_DVE.value = c.potency;
        m.input.BASELINE_VTOVRF.value = c.ratioEffect;
        runTick(m);
        // 40.1f lies slightly below 40.1, which the gain of 1680 magnifies to about 0.003, too
        // much for EXPECT_FLOAT_EQ near 5668.
        EXPECT_NEAR(m.output.DVE.value, c.dve, 0.01f);
        EXPECT_FLOAT_EQ(m.output.TidalVolOverFreq.value, c.ratio);
    }
}

TEST(ChemicalControl, SetPointsAndGain)
{
    PDCBModel m(7, BaseModel::ModelConfig(1, 3));
    m.input.CO2SP.value = 45;
    m.input.PAPCO2.value = 45;
    m.input.O2SP.value = 80;
    m.input.PAPO2.value = 90;
    runTick(m);
    EXPECT_FLOAT_EQ(m.output.DVE.value, 5500.0f);

    m.input.PAPCO2.value = 46;
    m.input.FRESPGAIN.value = 2;
    runTick(m);
    // The gain scales only the chemical part, here 1 mmHg above the set point, and not the 5500.
    EXPECT_FLOAT_EQ(m.output.DVE.value, 5500.0f + 2 * 1680.0f);
}

TEST(Blockade, CurvesReversalAndOverride)
{
    struct Case {
        const char* what;
        float sthd, receptor;
        int type;
        // NAN means no override. A set value changes the twitch but not the reported blockade,
        // which stays 80 in the type 2 row.
        float neostigmine, edrophonium, override;
        // Without reversal, type 2 rows with sthd above 0 fit 60 + sthd / 2 up to 60 and 75 + sthd
        // / 4 beyond. Their twitch fits a fall from 1 at 70 to 0 at 95, so 80 gives 0.6.
        float blockade, vtf;
        // With type 0, an override is reported as type 2 and follows that curve: 85 gives 0.4,
        // against 0.15 for type 1.
        int nmbType;
    } cases[] = {
        {"no relaxant", 0, 0, 0, 0, 0, NAN, 0, 1, 0},
        {"type 2 receptor effect", 0, 50, 2, 0, 0, NAN, 50, 1, 2},
        {"type 2 at 40", 40, 0, 2, 0, 0, NAN, 80, 0.6f, 2},
        {"type 2 at 100", 100, 0, 2, 0, 0, NAN, 100, 0, 2},
        {"type 2 above 60", 80, 0, 2, 0, 0, NAN, 95, 0, 2},
        {"neostigmine reverses below 5", 4, 0, 2, 0.002f, 0, NAN, 0, 1, 2},
        {"edrophonium reverses below 5", 4, 0, 2, 0, 0.02f, NAN, 0, 1, 2},
        {"too little edrophonium", 4, 0, 2, 0, 0.01f, NAN, 62, 1, 2},
        {"reversal has no effect at 5", 5, 0, 2, 0.002f, 0, NAN, 62.5f, 1, 2},
        {"type 1 at 30", 30, 0, 1, 0, 0, NAN, 30, 0.7f, 1},
        {"twitch depression capped", 150, 0, 1, 0, 0, NAN, 100, 0, 1},
        {"override without relaxant", 0, 0, 0, 0, 0, 85, 0, 0.4f, 2},
        {"type 1 override", 0, 0, 1, 0, 0, 85, 0, 0.15f, 1},
        {"type 2 override", 40, 0, 2, 0, 0, 70, 80, 1, 2},
        {"override counts as 100 at most", 0, 0, 1, 0, 0, 150, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PDNMBModel m(8, BaseModel::ModelConfig(1, 3));
        m.input.BASELINE_STHD.value = c.sthd;
        m.input.RECEPTOR_BLK_EFF.value = c.receptor;
        m.input.RECEPTOR_BLK_TYPE.value = c.type;
        m.input.NEOSTIGMINE.value = c.neostigmine;
        m.input.EDROPHONIUM.value = c.edrophonium;
        m.input.BLOCKADE.value = c.override;
        runTick(m);
        EXPECT_FLOAT_EQ(m.output.BLOCKADE.value, c.blockade);
        EXPECT_NEAR(m.output.VTF.value, c.vtf, 1e-6f);
        EXPECT_EQ(m.output.NMBTYPE.value, c.nmbType);
    }
}
