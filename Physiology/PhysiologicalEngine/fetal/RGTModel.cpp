// The fetal gas transport model's chemistry, balances and outcome.
// Each compartment's blood chemistry is a function of its two partial
// pressures alone, so calculateOutputs computes all thirteen records once
// per tick and calculateStates reads them for every balance: within a tick
// every compartment sees its neighbours as they stood before the step,
// except the intervillous space, which exchanges with the fetal placenta as
// the placenta has just been updated. Flows may run backwards; the sign of
// each flow picks the compartment that supplies the blood.
#include "RGTModel.h"

#include <cmath>

namespace com_zir {
namespace model {

namespace {

// Partial pressures at or below zero are taken as this, to keep the
// content curves finite.
constexpr float LEAST_PRESSURE = 0.1f;
// At or below this PO2 (mmHg) a compartment consumes no oxygen.
constexpr float LEAST_CONSUMING_PO2 = 1.0f;

// APGAR scores by the pH of the inferior vena cava: a pH up to bound i
// scores i; above the last bound it scores 10.
constexpr float APGAR_1_BOUNDS[] = {6.88f, 6.92f, 6.96f, 7.01f, 7.05f, 7.09f, 7.19f, 7.25f, 7.29f, 7.34f};
constexpr float APGAR_5_BOUNDS[] = {6.71f, 6.78f, 6.85f, 6.91f, 6.96f, 7.01f, 7.06f, 7.14f, 7.25f, 7.29f};

int apgarScore(const float (&bounds)[10], float pH)
{
    int score = 0;
    while (score < 10 && pH > bounds[score])
        score++;
    return score;
}

typedef RGTModel::CompartmentData Record;

// What flows into one compartment during one step: the total inflow and
// the oxygen and carbon dioxide it brings.
struct Inflow {
    float flow = 0.0f;
    float o2 = 0.0f;
    float co2 = 0.0f;

    void from(float f, const Record& source)
    {
        flow += f;
        o2 += f * source.o2Content;
        co2 += f * source.co2Content;
    }
};

// One explicit Euler step of a compartment's two balances. The blood that
// leaves equals what enters, at the compartment's own content; share is
// the compartment's part of the fetal oxygen consumption.
void advance(const Record& own, const Inflow& in, float share, float o2Diffusion, float co2Diffusion, float volume,
             float dtO, float dt, float& po2, float& pco2)
{
    po2 += (in.o2 - in.flow * own.o2Content - share * own.o2Consumption + o2Diffusion) * dtO / (volume * own.o2Slope);
    pco2 += (in.co2 - in.flow * own.co2Content + share * own.co2Production + co2Diffusion) * dt /
            (volume * own.co2Slope);
}

} // namespace

void RGTModel::CompartmentData::CalculateIteration(float po2, float pco2, ParameterData const& parameters,
                                                   bool fetal)
{
    const ParameterData& p = parameters;
    float hb = fetal ? p.HBF_F.value : p.HBM_F.value;
    float p50 = fetal ? p.O2K3F_F.value : p.O2K3M_F.value;
    float n = p.NO2_F.value;

    float pO = po2 > 0.0f ? po2 : LEAST_PRESSURE;
    float pn = powf(pO, n);
    float p50n = powf(p50, n);
    float saturation = pn / (pn + p50n);
    o2Content = p.O2K2_F.value * pO + p.O2K1_F.value * hb * saturation;
    float denominator = pn + p50n;
    o2Slope = p.O2K2_F.value +
              p.O2K1_F.value * hb * n * powf(pO, n - 1.0f) * p50n / (denominator * denominator);

    float c = pco2 > 0.0f ? pco2 : LEAST_PRESSURE;
    float alpha = p.CO2ALPHA_F.value;
    float a = alpha * c;
    float b0 = p.CBB_F.value;
    float t = p.PRTOTAL_F.value;
    float g = p.GAMMA_F.value;
    float r = (b0 - t) * (b0 - t) + 2.0f * (b0 + t) * g * a + (g * a) * (g * a);
    float rootR = sqrtf(r);
    co2Content = (b0 - t) / 2.0f + (1.0f - g / 2.0f) * a + rootR / 2.0f;
    co2Slope = (1.0f - g / 2.0f) * alpha + g * alpha * (b0 + t + g * a) / (2.0f * rootR);

    float k = p.KA_F.value;
    float kp = p.KPR_F.value;
    float b = (1.0f - co2Content / b0) * k + (1.0f - t / b0) * kp;
    hydrogenIon = (sqrtf(b * b - 4.0f * k * kp * (1.0f - (co2Content + t) / b0)) - b) / 2.0f;

    float pH = -log10f(hydrogenIon);
    baseExcess = 13.77f * pH + 0.02786f * c * powf(10.0f, pH - 6.1f) - 124.58f;

    o2Consumption = po2 > LEAST_CONSUMING_PO2 ? p.VO2BASE_F.value : 0.0f;
    co2Production = o2Consumption * p.RQF_F.value * p.PT_F.value / (p.UGASCONST_F.value * p.TEMP_F.value);
}

RGTModel::RGTModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

RGTModel::~RGTModel() {}

void RGTModel::calculateApgarScore(float pH)
{
    output.APGAR_1.value = apgarScore(APGAR_1_BOUNDS, pH);
    output.APGAR_5.value = apgarScore(APGAR_5_BOUNDS, pH);
}

// Below PLATHO2_F, lactic acid from anaerobic metabolism lowers the pH
// beneath the buffer value.
float RGTModel::lacticPH(Compartment c, float po2) const
{
    float buffer = -log10f(compartments[c].hydrogenIon);
    if (po2 >= parameter.PLATHO2_F.value)
        return buffer;
    return (po2 - parameter.PLATHO2_F.value) * parameter.KLA_F.value + buffer;
}

void RGTModel::calculateOutputs()
{
    OutputData& o = output;
    const StateData& s = state;
    // After delivery the scores of the moment stand for the newborn; a
    // heart that has stopped scores 0 in every phase.
    if (input.BASECONT_F.value <= 0.0f) {
        o.APGAR_1.value = 0;
        o.APGAR_5.value = 0;
        o.NEONATE_SOUNDS.value = 1;
        return;
    }
    if (!input.delivery.fetusPresent())
        return;

    const ParameterData& p = parameter;
    CompartmentData* r = compartments;
    r[LUNG].CalculateIteration(s.PLUNGO2.value, s.PLUNGCO2.value, p, true);
    r[LEFT_HEART].CalculateIteration(s.PLHO2.value, s.PLHCO2.value, p, true);
    r[RIGHT_HEART].CalculateIteration(s.PRHO2.value, s.PRHCO2.value, p, true);
    r[DESCENDING_AORTA].CalculateIteration(s.PADO2.value, s.PADCO2.value, p, true);
    r[MYOCARDIUM].CalculateIteration(s.PMYOO2.value, s.PMYOCO2.value, p, true);
    r[BRAIN].CalculateIteration(s.PBRO2_S.value, s.PBRCO2_S.value, p, true);
    r[UPPER_BODY].CalculateIteration(s.PUBO2.value, s.PUBCO2.value, p, true);
    r[LOWER_BODY].CalculateIteration(s.PLBO2.value, s.PLBCO2.value, p, true);
    r[PLACENTA].CalculateIteration(s.PPLO2.value, s.PPLCO2.value, p, true);
    r[INTERVILLOUS].CalculateIteration(s.PPLMO2.value, s.PPLMCO2.value, p, false);
    r[INFERIOR_VENA_CAVA].CalculateIteration(s.PIVCO2.value, s.PIVCCO2.value, p, true);
    r[MATERNAL_ARTERIAL].CalculateIteration(input.PAPO2.value, input.PAPCO2.value, p, false);
    r[MATERNAL_VENOUS].CalculateIteration(input.PVPO2.value, input.PVPCO2.value, p, false);

    o.PHAD_F.value = lacticPH(DESCENDING_AORTA, s.PADO2.value);
    o.PHPL_F.value = lacticPH(PLACENTA, s.PPLO2.value);
    o.PHIVC_F.value = lacticPH(INFERIOR_VENA_CAVA, s.PIVCO2.value);

    calculateApgarScore(o.PHIVC_F.value);
    if (o.APGAR_1.value < 4)
        o.NEONATE_SOUNDS.value = 1;
    else if (o.APGAR_1.value < 8)
        o.NEONATE_SOUNDS.value = 2;
    else
        o.NEONATE_SOUNDS.value = 3;

    o.PADCO2_F.value = s.PADCO2.value;
    o.PPLCO2_F.value = s.PPLCO2.value;
    o.PADO2_F.value = s.PADO2.value;
    o.PPLO2_F.value = s.PPLO2.value;
    o.CADO2_F.value = r[DESCENDING_AORTA].o2Content;
    o.CPLO2_F.value = r[PLACENTA].o2Content;
    o.CPLBE_F.value = r[PLACENTA].baseExcess;
    o.CADBE_F.value = r[DESCENDING_AORTA].baseExcess;
    o.PLHO2_F.value = s.PLHO2.value;
    o.CBRO2_F.value = r[BRAIN].o2Content;
    o.CMYOO2_F.value = r[MYOCARDIUM].o2Content;
    o.CLHO2_F.value = r[LEFT_HEART].o2Content;
}

void RGTModel::calculateStates()
{
    const InputData& in = input;
    if (!in.delivery.fetusPresent() || in.BASECONT_F.value <= 0.0f)
        return;

    const ParameterData& p = parameter;
    StateData& s = state;
    const CompartmentData* r = compartments;
    float dt = fetalTimeStep(*this);
    float dtO = dt * in.ODFACTOR_F.value;
    float ivcToHeart = in.FRA1_F.value - in.FFO_F.value; // d: IVC blood that reaches the right atrium
    float exchanged = 1.0f - p.SFF_F.value;              // e
    float maternalExchanged = 1.0f - p.SFM_F.value;      // m

    // A tissue compartment fed by one artery, with its share of the fetal
    // oxygen consumption.
    auto tissue = [&](float flow, Compartment source, Compartment own, float share, float volume,
                      ModelDataType<float>& po2, ModelDataType<float>& pco2) {
        Inflow f;
        f.from(flow, r[source]);
        advance(r[own], f, share, 0.0f, 0.0f, volume, dtO, dt, po2.value, pco2.value);
    };

    tissue(in.FLUNG_F.value, RIGHT_HEART, LUNG, p.FGLUNG_F.value, in.VLUNG_F.value, s.PLUNGO2, s.PLUNGCO2);
    {
        Inflow f;
        f.from(in.FPV_F.value, r[LUNG]);
        f.from(in.FFO_F.value, r[INFERIOR_VENA_CAVA]);
        if (in.FAD_F.value < 0.0f)
            f.from(-in.FAD_F.value, r[DESCENDING_AORTA]);
        float volume = in.VPV_F.value + in.VLA_F.value + in.VLV_F.value + in.VAA_F.value;
        advance(r[LEFT_HEART], f, 0.0f, 0.0f, 0.0f, volume, dtO, dt, s.PLHO2.value, s.PLHCO2.value);
    }
    {
        Inflow f;
        f.from(in.FDA_F.value, r[RIGHT_HEART]);
        if (in.FAD_F.value >= 0.0f)
            f.from(in.FAD_F.value, r[LEFT_HEART]);
        if (in.FPLIN.value < 0.0f)
            f.from(-in.FPLIN.value, r[PLACENTA]);
        advance(r[DESCENDING_AORTA], f, 0.0f, 0.0f, 0.0f, in.VAD_F.value, dtO, dt, s.PADO2.value,
                s.PADCO2.value);
    }
    tissue(in.FMYOIN_F.value, LEFT_HEART, MYOCARDIUM, p.FMYO_F.value, in.VMYO_F.value, s.PMYOO2, s.PMYOCO2);
    tissue(in.FBRIN_F.value, LEFT_HEART, BRAIN, p.FBRAIN_F.value, in.VBR_F.value, s.PBRO2_S, s.PBRCO2_S);
    tissue(in.FUBIN_F.value, LEFT_HEART, UPPER_BODY, p.FUB_F.value, in.VUB_F.value, s.PUBO2, s.PUBCO2);
    tissue(in.FLBIN_F.value, DESCENDING_AORTA, LOWER_BODY, p.FLB_F.value, in.VLB_F.value, s.PLBO2, s.PLBCO2);
    {
        Inflow f;
        if (in.FPLIN.value >= 0.0f)
            f.from(exchanged * in.FPLIN.value, r[DESCENDING_AORTA]);
        if (in.FPLOUT.value < 0.0f)
            f.from(-exchanged * in.FPLOUT.value, r[INFERIOR_VENA_CAVA]);
        float o2Diffusion = p.DO2_F.value * (s.PPLMO2.value - s.PPLO2.value);
        float co2Diffusion = -p.DCO2_F.value * (s.PPLCO2.value - s.PPLMCO2.value);
        advance(r[PLACENTA], f, 0.0f, o2Diffusion, co2Diffusion, in.VPL_F.value, dtO, dt, s.PPLO2.value,
                s.PPLCO2.value);
    }
    // A drained intervillous space exchanges nothing and keeps its gases.
    if (in.VPLM.value > INTERVILLOUS_FLOOR_ML) {
        Inflow f;
        if (in.FPLMIN_F.value >= 0.0f)
            f.from(maternalExchanged * in.FPLMIN_F.value, r[MATERNAL_ARTERIAL]);
        if (in.FPLMOUT_F.value < 0.0f)
            f.from(-maternalExchanged * in.FPLMOUT_F.value, r[MATERNAL_VENOUS]);
        // Against the fetal placenta as it stands after its own step.
        float o2Diffusion = -p.DO2_F.value * (s.PPLMO2.value - s.PPLO2.value);
        float co2Diffusion = p.DCO2_F.value * (s.PPLCO2.value - s.PPLMCO2.value);
        advance(r[INTERVILLOUS], f, 0.0f, o2Diffusion, co2Diffusion, in.VPLM.value, dtO, dt, s.PPLMO2.value,
                s.PPLMCO2.value);
    }
    {
        Inflow f;
        f.from(in.FLBOUT_F.value, r[LOWER_BODY]);
        // The umbilical venous return: the bypassed share of the arterial
        // inflow at its own content plus the exchanged share of the venous
        // outflow at the placenta's. Without outflow it returns nothing:
        // the bypassed blood cannot arrive when no blood leaves.
        if (in.FPLOUT.value > 0.0f) {
            const Record& aorta = r[DESCENDING_AORTA];
            const Record& placenta = r[PLACENTA];
            f.flow += in.FPLOUT.value;
            f.o2 += p.SFF_F.value * in.FPLIN.value * aorta.o2Content +
                    exchanged * in.FPLOUT.value * placenta.o2Content;
            f.co2 += p.SFF_F.value * in.FPLIN.value * aorta.co2Content +
                     exchanged * in.FPLOUT.value * placenta.co2Content;
        }
        if (ivcToHeart < 0.0f)
            f.from(-ivcToHeart, r[RIGHT_HEART]);
        advance(r[INFERIOR_VENA_CAVA], f, 0.0f, 0.0f, 0.0f, in.VIVC_F.value, dtO, dt, s.PIVCO2.value,
                s.PIVCCO2.value);
    }
    {
        Inflow f;
        f.from(in.FBROUT_F.value, r[BRAIN]);
        f.from(in.FUBOUT_F.value, r[UPPER_BODY]);
        f.from(in.FMYOOUT_F.value, r[MYOCARDIUM]);
        if (ivcToHeart >= 0.0f)
            f.from(ivcToHeart, r[INFERIOR_VENA_CAVA]);
        float volume = in.VSVC_F.value + in.VRA_F.value + in.VRV_F.value + in.VPA_F.value;
        advance(r[RIGHT_HEART], f, 0.0f, 0.0f, 0.0f, volume, dtO, dt, s.PRHO2.value, s.PRHCO2.value);
    }
}

} // namespace model
} // namespace com_zir
