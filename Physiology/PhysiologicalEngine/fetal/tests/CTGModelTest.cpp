// The cardiotocograph model: sampling and trace encoding, the maternal
// pulse, signal loss, the alarm thresholds, the uterine activity trace,
// print records and the delivery gates.
#include "CTGModel.h"

#include "CSLog.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace com_zir::model;
using pelorin_test::registeredIds;
using pelorin_test::runTick;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr int NO_DATA = 255;

struct Ctg {
    CTGModel model{21, BaseModel::ModelConfig(1, 1)};
    int ticks = 0;

    // Ticks until the next sample is taken; returns its FHR trace value.
    int sample()
    {
        int clock = model.output.CTG_CLK.value;
        for (int i = 0; i < 100 && model.output.CTG_CLK.value == clock; i++) {
            runTick(model);
            ticks++;
        }
        return model.output.CTG_FHR.value;
    }
    int sampleWith(float fetalRate)
    {
        model.input.HR_INSTANT_F.value = fetalRate;
        return sample();
    }
    void sampleTo(int clock, float fetalRate)
    {
        while (model.output.CTG_CLK.value < clock)
            sampleWith(fetalRate);
    }
};

} // namespace

TEST(CardiotocographModel, VariablesAndCatalogue)
{
    CTGModel m(21, BaseModel::ModelConfig(1, 1));
    EXPECT_EQ(m.getModelType(), MODEL_CTG);
    EXPECT_STREQ(m.getModelName(), "CTG");

    std::vector<std::string> in = pelorin_test::registeredIds(&m.input);
    ASSERT_EQ(in.size(), 25u);
    EXPECT_EQ(in.front(), "FHR_PROBE");
    EXPECT_EQ(in[14], "HR_INSTANT_F");
    EXPECT_EQ(in[22], "BABY_DELIVERED");
    EXPECT_EQ(in.back(), "DELIVERY_TYPE");
    EXPECT_FLOAT_EQ(m.input.MAP.value, 78.101f);
    EXPECT_EQ(m.input.MHR_PROBE.value, 2);

    std::vector<std::string> s = pelorin_test::registeredIds(&m.state);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s.front(), "MHRPREVIOUSMHP_S");
    EXPECT_EQ(s.back(), "NODATAFHRLOSSRATIO_S");

    std::vector<std::string> o = pelorin_test::registeredIds(&m.output);
    ASSERT_EQ(o.size(), 12u);
    EXPECT_EQ(o.front(), "FHR_ALARM");
    EXPECT_EQ(o.back(), "CTG_VSPROBE");
    EXPECT_EQ(m.output.CTG_CLK.value, -1);
    EXPECT_EQ(m.output.CTG_FHR.value, NO_DATA);

    std::vector<std::string> p = pelorin_test::registeredIds(&m.parameter);
    EXPECT_EQ(p, (std::vector<std::string>{"P_CTG_MAX_DATA", "P_CTG_NO_DATA"}));

    const int intervals[] = {-1, 60, 120, 180, 300, 600, 900, 1800, 3600, 5400, -1};
    for (int index = 0; index <= 10; index++)
        EXPECT_EQ(m.getVitalPrintingIntervalFromDBIndex(index), intervals[index]) << index;
}

// The first call samples at once; after it a sample falls due whenever
// model time passes the sampling clock by a quarter second. The first FHR
// sample has no data because the source changes from its initial 0.
TEST(CardiotocographModel, FetalRateSamplesAndEncoding)
{
    Ctg c;
    std::vector<int> sampleTicks;
    for (int i = 0; i < 5; i++) {
        int fhr = c.sampleWith(140);
        sampleTicks.push_back(c.ticks);
        EXPECT_EQ(c.model.output.CTG_CLK.value, i);
        EXPECT_EQ(fhr, i == 0 ? NO_DATA : 140) << "sample " << i;
    }
    EXPECT_EQ(sampleTicks, (std::vector<int>{1, 42, 63, 84, 105}));

    EXPECT_EQ(c.sampleWith(300), 250); // the fetal rate is capped at 250
    EXPECT_EQ(c.sampleWith(-5), 0);

    // The trace is the truncated mean of the rates since the last sample.
    c.model.input.HR_INSTANT_F.value = 131.0f;
    runTick(c.model);
    c.model.input.HR_INSTANT_F.value = 150.5f;
    EXPECT_EQ(c.sample(), 149);
}

TEST(CardiotocographModel, MaternalTraceAndPulseCoincidence)
{
    std::srand(0);
    Ctg c;
    c.sampleWith(140);
    EXPECT_EQ(c.model.output.CTG_MHR.value, NO_DATA); // probe 2 gives no maternal trace

    c.model.input.MHR_PROBE.value = 1;
    std::set<int> seen;
    for (int i = 0; i < 400; i++) {
        c.sampleWith(140);
        int mhr = c.model.output.CTG_MHR.value;
        ASSERT_GE(mhr, 55);
        ASSERT_LE(mhr, 95);
        seen.insert(mhr);
    }
    EXPECT_GT(seen.size(), 3u); // a walk, not a copy of HRPM

    // The FHR probe picking up the mother's pulse: one sample without data
    // at each change of source.
    c.model.input.MHR_FHR_COINCIDENCE.value = true;
    EXPECT_EQ(c.sampleWith(140), NO_DATA);
    for (int i = 0; i < 100; i++) {
        int fhr = c.sampleWith(140);
        ASSERT_GE(fhr, 50);
        ASSERT_LE(fhr, 95);
    }
    EXPECT_GT(c.model.state.MHRCOINCIDENCEPREVIOUSMHP_S.value, 0.0f);
    c.model.input.MHR_FHR_COINCIDENCE.value = false;
    EXPECT_EQ(c.sampleWith(140), NO_DATA);
    EXPECT_EQ(c.sampleWith(140), 140);
    EXPECT_EQ(c.model.state.MHRCOINCIDENCEPREVIOUSMHP_S.value, 0.0f);

    c.model.input.HRPM.value = 0;
    c.sampleWith(140);
    EXPECT_EQ(c.model.output.CTG_MHR.value, 0);
    EXPECT_EQ(c.model.state.MHRPREVIOUSMHP_S.value, 0.0f);
}

// Per sample: the maternal trace's walk, the walk of a probe on the
// mother's pulse, then, once a second, the two draws that start a loss
// episode and the draw that decides the second. Each expectation is
// computed from the same sequence drawn apart.
TEST(CardiotocographModel, RandomDrawOrder)
{
    std::srand(91);
    CTGModel reference(99, BaseModel::ModelConfig(1, 1));
    float n[4];
    for (float& v : n)
        v = reference.nextGaussian();
    float u[3];
    for (float& v : u)
        v = reference.nextFloat();

    std::srand(91);
    Ctg c;
    c.model.input.MHR_PROBE.value = 1;
    c.model.input.MHR_FHR_COINCIDENCE.value = true;
    c.model.input.FHR_PROBE_SIGNAL_LOST.value = 40;
    const CTGModel::StateData& s = c.model.state;
    const float period = 60.0f / 72, spread = 168.0f / 480; // (240 - HRPM) / 480
    c.sample();
    float mother = period + 0.75f * spread * n[0] / 60;
    float pulse = period + spread * n[1] / 60;
    EXPECT_NEAR(s.MHRPREVIOUSMHP_S.value, mother, 1e-6f);
    EXPECT_NEAR(s.MHRCOINCIDENCEPREVIOUSMHP_S.value, pulse, 1e-6f);

    c.sample();
    EXPECT_NEAR(s.MHRPREVIOUSMHP_S.value, mother + ((period - mother) + 0.75f * spread * n[2]) / 60, 1e-6f);
    EXPECT_NEAR(s.MHRCOINCIDENCEPREVIOUSMHP_S.value, pulse + ((period - pulse) + spread * n[3]) / 60, 1e-6f);
    EXPECT_NEAR(s.NODATAFHRDURATION_S.value, 40 + 60 * u[0] - 1, 1e-4f);
    EXPECT_NEAR(s.NODATAFHRLOSSRATIO_S.value, (u[1] + 0.6f) * 40 / 100, 1e-6f);
    EXPECT_EQ(c.model.output.CTG_FHR.value == NO_DATA, !(u[2] > s.NODATAFHRLOSSRATIO_S.value));
}

// With the whole signal lost every sample reads no data, and the no-data
// alarm comes on at the first full second with 360 such samples.
TEST(CardiotocographModel, SignalLossAndNoDataAlarm)
{
    std::srand(0);
    Ctg c;
    c.model.input.FHR_PROBE_SIGNAL_LOST.value = 100;
    for (int clock = 0; clock < 356; clock++) {
        ASSERT_EQ(c.sampleWith(140), NO_DATA);
        ASSERT_EQ(c.model.output.FHR_ALARM.value, 0) << "clock " << clock;
    }
    c.sampleTo(359, 140);
    EXPECT_EQ(c.model.output.FHR_ALARM.value, 0);

    uint64_t filter = com_zir::CSLog::getTraceFilter();
    com_zir::CSLog::setTraceFilter(0x8);
    CaptureStdout();
    c.sampleWith(140);
    std::string out = GetCapturedStdout();
    com_zir::CSLog::setTraceFilter(filter);
    EXPECT_EQ(c.model.output.CTG_CLK.value, 360);
    EXPECT_EQ(c.model.output.FHR_ALARM.value, CTGModel::ALARM_NO_DATA);
    EXPECT_NE(out.find("FHR ALARM: Low OFF. High OFF. No Data ON"), std::string::npos) << out;

    // A partial loss loses some seconds and keeps others.
    Ctg partial;
    partial.model.input.FHR_HW_PROBE_SIGNAL_LOST.value = 50;
    int lost = 0;
    for (int i = 0; i < 800; i++)
        lost += partial.sampleWith(140) == NO_DATA;
    EXPECT_GT(lost, 40);
    EXPECT_LT(lost, 760);
}

// Each case leads up to a full second with samples at a normal rate, then
// count abnormal samples that end gap samples before that second.
TEST(CardiotocographModel, AlarmThresholds)
{
    struct Case {
        const char* what;
        float rate;
        int count, gap, second;
        int bit;
        bool on;
    };
    const Case cases[] = {
        {"120 low samples within the last 240", 100, 120, 0, 400, CTGModel::ALARM_LOW, true},
        {"119 low samples", 100, 119, 0, 400, CTGModel::ALARM_LOW, false},
        {"120 low samples older than 240", 100, 120, 240, 400, CTGModel::ALARM_LOW, false},
        {"600 high samples within the last 1200", 170, 600, 0, 1200, CTGModel::ALARM_HIGH, true},
        {"599 high samples", 170, 599, 0, 1200, CTGModel::ALARM_HIGH, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Ctg c;
        c.sampleTo(k.second - k.count - k.gap, 140);
        for (int i = 0; i < k.count; i++)
            c.sampleWith(k.rate);
        c.sampleTo(k.second, 140);
        ASSERT_EQ(c.model.output.CTG_CLK.value, k.second);
        EXPECT_EQ((c.model.output.FHR_ALARM.value & k.bit) != 0, k.on) << c.model.output.FHR_ALARM.value;
        EXPECT_EQ(c.model.output.FHR_ALARM.value & ~k.bit, 0);
    }
}

// Removing the FHR probe clears the alarms at the next full second and
// fills the ring with the middle of the alarm band, so that putting it
// back raises no no-data alarm.
TEST(CardiotocographModel, RemovedProbe)
{
    Ctg c;
    c.sampleTo(400, 100);
    ASSERT_EQ(c.model.output.FHR_ALARM.value, CTGModel::ALARM_LOW);

    c.model.input.FHR_PROBE.value = 0;
    c.sampleWith(100);
    EXPECT_EQ(c.model.output.CTG_FHR.value, NO_DATA);
    c.sampleTo(404, 100);
    EXPECT_EQ(c.model.output.FHR_ALARM.value, 0);
    c.sampleTo(900, 100);

    c.model.input.FHR_PROBE.value = 1;
    EXPECT_EQ(c.sampleWith(140), 140);
    c.sampleTo(904, 140);
    EXPECT_EQ(c.model.output.FHR_ALARM.value, 0);
}

TEST(CardiotocographModel, UterineActivityTrace)
{
    struct Case {
        const char* what;
        int probe, tocoOffset;
        bool lost, delivered, postpartum;
        int deliveryType;
        int expected;
    };
    const Case cases[] = {
        {"tocodynamometer", 1, 0, false, false, false, 0, 33},
        {"with its offset", 3, 5, false, false, false, 0, 38},
        {"offset past the top", 1, 300, false, false, false, 0, 255},
        {"offset below 0", 1, -50, false, false, false, 0, 0},
        {"intra-uterine catheter", 2, 5, false, false, false, 0, 47},
        {"no probe", 0, 0, false, false, false, 0, NO_DATA},
        {"signal lost", 1, 0, true, false, false, 0, 0},
        {"baby delivered", 1, 0, false, true, false, 0, 0},
        {"postpartum", 1, 0, false, false, true, 0, NO_DATA},
        {"delivery type 4", 2, 0, false, false, false, 4, NO_DATA},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Ctg c;
        CTGModel::InputData& in = c.model.input;
        in.IUP_F.value = 47;
        in.TUA_F.value = 33;
        in.UA_PROBE.value = k.probe;
        in.TOCO_OFFSET.value = k.tocoOffset;
        in.UA_PROBE_SIGNAL_LOST.value = k.lost;
        in.delivery.babyDelivered.value = k.delivered;
        in.delivery.postpartum.value = k.postpartum;
        in.delivery.deliveryType.value = k.deliveryType;
        c.sample();
        EXPECT_EQ(c.model.output.CTG_UA.value, k.expected);
    }

    // The UA trace is refreshed once a second.
    Ctg c;
    c.sample();
    c.model.input.TUA_F.value = 60;
    c.sampleTo(3, 140);
    EXPECT_EQ(c.model.output.CTG_UA.value, 10);
    c.sample();
    EXPECT_EQ(c.model.output.CTG_UA.value, 60);
}

namespace {

struct Record {
    int second, sys, dia, mean, spo2, pulse, probe;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Record& r)
{
    return os << "{T " << r.second << " sys " << r.sys << " dia " << r.dia << " mean " << r.mean << " spo2 "
              << r.spo2 << " pulse " << r.pulse << " probe " << r.probe << "}";
}

// The print records published until the given second; change, when set,
// is applied at its second.
std::vector<Record> records(Ctg& c, int until, int changeAt = -1, void (*change)(CTGModel&) = nullptr)
{
    std::vector<Record> out;
    int last = c.model.output.CTG_VSCLK.value;
    while (c.model.output.CTG_CLK.value < until * 4) {
        if (change != nullptr && c.model.output.CTG_CLK.value == changeAt * 4 - 1)
            change(c.model);
        c.sample();
        const CTGModel::OutputData& o = c.model.output;
        if (o.CTG_VSCLK.value != last) {
            last = o.CTG_VSCLK.value;
            out.push_back({o.CTG_VSCLK.value, o.CTG_VSSYS.value, o.CTG_VSDIA.value, o.CTG_VSMEAN.value,
                           o.CTG_VSSPO2.value, o.CTG_VSPULSE.value, o.CTG_VSPROBE.value});
        }
    }
    return out;
}

} // namespace

TEST(CardiotocographModel, PrintRecords)
{
    // At T = 0 the probes in use are annotated (FHR probe 1: 2, toco: 8);
    // blood pressure every 300 s, halves rounded away from zero; the probe
    // reminder at T = 610.
    {
        Ctg c;
        CTGModel::InputData& in = c.model.input;
        in.VITAL_FREQUENCY_MNIBP.value = 4;
        in.MNIBP_PROBE.value = 1;
        in.SBP.value = 120.5f;
        in.DBP.value = 79.5f;
        std::vector<Record> expected = {
            {0, 121, 80, 78, -1, 72, 10},
            {300, 121, 80, 78, -1, 72, -1},
            {600, 121, 80, 78, -1, 72, -1},
            {610, -1, -1, -1, -1, -1, 10},
        };
        EXPECT_EQ(records(c, 700), expected);
    }
    // An unknown interval index prints every minute; without its probe the
    // SpO2 is due but not printed.
    {
        Ctg c;
        c.model.input.VITAL_FREQUENCY_MSPO2.value = 12;
        c.model.input.MSPO2_PROBE.value = 1;
        c.model.input.VITAL_FREQUENCY_MNIBP.value = 1;
        std::vector<Record> expected = {
            {0, -1, -1, -1, 98, 72, 10},
            {60, -1, -1, -1, 98, 72, -1},
            {120, -1, -1, -1, 98, 72, -1},
        };
        EXPECT_EQ(records(c, 150), expected);
    }
    // A probe change is annotated ten seconds later, but never within 30 s
    // of the last annotation.
    struct Case {
        int changeAt, annotatedAt;
    };
    for (Case k : {Case{45, 55}, Case{15, 31}}) {
        SCOPED_TRACE(k.changeAt);
        Ctg c;
        std::vector<Record> got =
            records(c, 100, k.changeAt, [](CTGModel& m) { m.input.UA_PROBE.value = 2; });
        std::vector<Record> expected = {
            {0, -1, -1, -1, -1, -1, 10},
            {k.annotatedAt, -1, -1, -1, -1, -1, 6},
        };
        EXPECT_EQ(got, expected);
    }
}

TEST(CardiotocographModel, DeliveryGates)
{
    // Delivery type 5 stops everything, the clocks included.
    {
        Ctg c;
        c.sampleTo(10, 140);
        c.model.input.delivery.deliveryType.value = 5;
        for (int i = 0; i < 200; i++)
            runTick(c.model);
        EXPECT_EQ(c.model.output.CTG_CLK.value, 10);
    }
    // After delivery: no FHR data and no alarms, the UA reads 0, the
    // maternal trace and the print records go on.
    {
        std::srand(0);
        Ctg c;
        c.model.input.MHR_PROBE.value = 1;
        c.sampleTo(10, 140);
        c.model.input.delivery.babyDelivered.value = true;
        for (int i = 0; i < 1300; i++) {
            ASSERT_EQ(c.sampleWith(100), NO_DATA);
            ASSERT_EQ(c.model.output.FHR_ALARM.value, 0);
        }
        EXPECT_EQ(c.model.output.CTG_UA.value, 0);
        EXPECT_NE(c.model.output.CTG_MHR.value, NO_DATA);
        EXPECT_EQ(c.model.state.CURRENTFHRSTATE_S.value, 1);
    }
}
