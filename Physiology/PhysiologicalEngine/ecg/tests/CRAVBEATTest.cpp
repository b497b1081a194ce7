// The beat-kind table: one row per kind in kind order, and the contractility
// and conduction-offset values the beat scheduler and circulation read.
#include "CRAVBEAT.h"

#include <gtest/gtest.h>

using namespace com_zir::model;

namespace {

// Atrial kinds run from 0 to 16 and ventricular ones from 17 to 59, which makes 17 + 43 = 60. A
// kind added in the middle shifts the later numbers, and the loop then reports the rows that no
// longer sit at their own index.
TEST(CRAVBEAT, SixtyKindsAtrialThenVentricular)
{
    EXPECT_EQ(CRAVBEAT_COUNT, 60);
    EXPECT_EQ(sizeof(CRAVBEAT_INFO) / sizeof(CRAVBEAT_INFO[0]), 60u);
    EXPECT_EQ(A_HYPERKALEMIA_SEVERE, 16);
    EXPECT_EQ(V_SINUS, 17);
    EXPECT_EQ(V_RV_PACING, 59);
    for (int k = 0; k < CRAVBEAT_COUNT; k++)
        EXPECT_EQ(CRAVBEAT_INFO[k].beat, k) << "row " << k;
}

// Values are compared exactly, as floats. The null check is an ASSERT so that a missing row ends
// the test before the pointer is used.
TEST(CRAVBEAT, RowsCarryContractilityAndOffset)
{
    struct Row {
        CRAVBEAT kind;
        float contractility;
        int offset;
    };
    const Row rows[] = {
        {A_SINUS, 1.0f, 24},       {A_PAC, 1.0f, 12},          {A_FINEAFIB, 0, 24},
        {A_NONE, 0, 0},            {V_SINUS, 1.0f, 20},        {V_PVC, 0.8f, 20},
        {V_VTACH, 0.5f, 20},       {V_VTACH_PULSELESS, 0, 20}, {V_FINE_VFIB, 0, 0},
        {V_OSCILLATION, 0, 0},     {V_ANTEROLATERAL_MI, 0.3f, 20}, {V_HYPOTHERMIA, 0.45f, 20},
        {V_HYPERKALEMIA_SEVERE, 0.25f, 20}, {V_RV_PACING, 0.8f, 20},
    };
    for (const Row& r : rows) {
        const CRBSBeatInfo* info = CRAVBEATInfo(r.kind);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->contractility, r.contractility) << "kind " << r.kind;
        EXPECT_EQ(info->conductionOffset, r.offset) << "kind " << r.kind;
    }
}

// Both ends are tested, and the last valid kind must yield the table's own row, not a copy.
TEST(CRAVBEAT, OutsideTheRangeHasNoRow)
{
    EXPECT_EQ(CRAVBEATInfo(-1), nullptr);
    EXPECT_EQ(CRAVBEATInfo(60), nullptr);
    EXPECT_EQ(CRAVBEATInfo(59), &CRAVBEAT_INFO[59]);
}

} // namespace
