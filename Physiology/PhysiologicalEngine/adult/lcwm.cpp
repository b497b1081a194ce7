// Lung and chest-wall mechanics. Both pressure-volume relations are linear
// up to a saturation volume and take another compliance above it; half the
// FRC is each lung's volume at rest, where lung recoil and chest wall cancel.
// The flows come from the flow balance at the junction of upper airway and
// bronchi, and each state step is an explicit Euler step from the pressures
// of the same tick's outputs. A second pair of lungs, driven by the
// patient's effort alone, shows what the patient moves without help.
#include "lcwm.h"

namespace com_zir {
namespace model {

// The table is read by combination, not multiplied: tongue and pharynx together (index 3) still
// give 5, while adding laryngospasm to either (index 5 or 6) gives 60 and all three give 70.
const float airwayResistanceFactor[8] = {1.0f, 5.0f, 5.0f, 5.0f, 30.0f, 60.0f, 60.0f, 70.0f};

namespace {

constexpr float CMH2O_PER_MMHG = 1.36f;
constexpr float CLOSED = 1e8f; // resistance factor of a closed bronchus
constexpr float MIN_LUNG_VOLUME = 10.0f;
constexpr float MAX_PEEP = 25.0f;

// Floor for each integrated volume, for the real lungs and the effort-only pair alike, so that a
// long outflow cannot drive a volume to zero or below. NaN passes through, since the comparison is
// then false.
float atLeastMinimum(float volume) { return volume < MIN_LUNG_VOLUME ? MIN_LUNG_VOLUME : volume; }

} // namespace

// RUA is half of RBL and RBR, so with factors of 1 both conductance ratios in the output step are
// 0.5. CSATLUNG equals CLUNG here, so the lung curve has no bend until FCLL or FCLR moves away
// from 1.
LCWMModel::ParameterData::ParameterData()
    : KLCWM(this, "KLCWM", 0.76f), IPLEE(this, "IPLEE", -4.0f), CLUNGL(this, "CLUNGL", 100.0f),
      CLUNGR(this, "CLUNGR", 100.0f), VSATLUNGL(this, "VSATLUNGL", 2080.0f), VSATLUNGR(this, "VSATLUNGR", 2080.0f),
      CSATLUNGL(this, "CSATLUNGL", 100.0f), CSATLUNGR(this, "CSATLUNGR", 100.0f), CCW(this, "CCW", 200.0f),
      CSATCW(this, "CSATCW", 200.0f), RUA(this, "RUA", 0.00185f), RBL(this, "RBL", 0.0037f),
      RBR(this, "RBR", 0.0037f), PTHOFFSET(this, "PTHOFFSET", 2.0f), FPMUS(this, "FPMUS", 1.37f)
{
}

LCWMModel::InputData::InputData()
    : FCCW(this, "FCCW", 1.0f), FCCWD(this, "FCCWD", 1.0f), FRC(this, "FRC", 2300.0f), FCLL(this, "FCLL", 1.0f),
      FCLR(this, "FCLR", 1.0f), VSATCW(this, "VSATCW", 3900.0f), SWLLTONG(this, "SWLLTONG", 0.0f),
      AWOCCLU(this, "AWOCCLU", 0.0f), BROCCLUL(this, "BROCCLUL", 0.0f), BROCCLUR(this, "BROCCLUR", 0.0f),
      LARYNSPASM(this, "LARYNSPASM", 0.0f), INTUBATION(this, "INTUBATION", 0.0f), FRBL(this, "FRBL", 1.0f),
      FRBR(this, "FRBR", 1.0f), VIPLL(this, "VIPLL", 0.0f), VIPLR(this, "VIPLR", 0.0f),
      CHEST_COMP_EFFICACY(this, "CHEST_COMP_EFFICACY", 1.0f),
      CHEST_COMP_VENT_EFFICACY(this, "CHEST_COMP_VENT_EFFICACY", 0.02f), PCC(this, "PCC", 0.0f),
      PM(this, "PM", 0.0f), FIPLL(this, "FIPLL", 0.0f), FIPLR(this, "FIPLR", 0.0f), HWVAL(this, "HWVAL", 0.0f),
      HWVAR(this, "HWVAR", 0.0f), LCWMTYPE(this, "LCWMTYPE", 0.0f), PEEP(this, "PEEP", 0.0f),
      PMUS(this, "PMUS", 5.7f), RUAFACTOR(this, "RUAFACTOR", 1.0f)
{
}

// The four volumes of 1150 are half the default FRC of 2300, which starts both pairs of lungs at
// their resting point. VTFLAG_S starts true, so the first inward flow opens a new breath and
// discards the initial VTIDAL_S.
LCWMModel::StateData::StateData()
    : VAL_S(this, "VAL_S", 1150.0f), VAR_S(this, "VAR_S", 1150.0f), VIPLL_S(this, "VIPLL_S", 0.0f),
      VIPLR_S(this, "VIPLR_S", 0.0f), VAESBL_S(this, "VAESBL_S", 1150.0f), VAESBR_S(this, "VAESBR_S", 1150.0f),
      VTIDAL_S(this, "VTIDAL_S", 500.0f), VTFLAG_S(this, "VTFLAG_S", true), VTPM_S(this, "VTPM_S", 1.0f)
{
}

LCWMModel::OutputData::OutputData()
    : VAL(this, "VAL", 1150.0f), VAR(this, "VAR", 1150.0f), PTH(this, "PTH", -4.0f), VCWL(this, "VCWL", 0.0f),
      VCWR(this, "VCWR", 0.0f), FAL(this, "FAL", 0.0f), FAR(this, "FAR", 0.0f), PPISTONL(this, "PPISTONL", 0.0f),
      PPISTONR(this, "PPISTONR", 0.0f), FESBL(this, "FESBL", 0.0f), FESBR(this, "FESBR", 0.0f),
      RUAEFF(this, "RUAEFF", 0.00185f), RBLEFF(this, "RBLEFF", 0.0037f), RBREFF(this, "RBREFF", 0.0037f),
      PC(this, "PC", 0.0f), VTPM(this, "VTPM", 500.0f), PEEPPM(this, "PEEPPM", 0.0f)
{
}

LCWMModel::LCWMModel(unsigned int uid, const ModelConfig& config)
    : BaseModel(uid, config), airwayNodePressure(0.0f), alveolarPressureL(0.0f), alveolarPressureR(0.0f),
      effortNodePressure(0.0f), effortAlveolarPressureL(0.0f), effortAlveolarPressureR(0.0f),
      bronchialFactorL(0.0f), bronchialFactorR(0.0f), upperAirwayFactor(0.0f)
{
}

LCWMModel::~LCWMModel() {}

// IPLEE is negative, so subtracting it makes recoil positive at rest: with the defaults, 1150
// gives 4 and 1650 gives 500 / 100 + 4 = 9. FCLL and FCLR scale only the slope below saturation.
float LCWMModel::lungRecoil(int side, float volume) const
{
    const bool left = side == 0;
    const float c = (left ? parameter.CLUNGL.value : parameter.CLUNGR.value) *
                    (left ? input.FCLL.value : input.FCLR.value);
    const float vsat = left ? parameter.VSATLUNGL.value : parameter.VSATLUNGR.value;
    const float rest = input.FRC.value / 2.0f;
    if (volume <= vsat)
        return (volume - rest) / c - parameter.IPLEE.value;
    const float csat = left ? parameter.CSATLUNGL.value : parameter.CSATLUNGR.value;
    // Starts from the pressure reached at vsat, so the curve has no jump there: 13.3 at 2080 with
    // the defaults, then 14.3 at 2180.
    return (vsat - rest) / c - parameter.IPLEE.value + (volume - vsat) / csat;
}

float LCWMModel::chestWallPressure(float volume) const
{
    // Compliance and saturation volume belong to the whole chest wall. One half takes half the
    // volume at the same pressure, hence the division by 2: 200 becomes 100, and a volume of 1650
    // gives 500 / 100 - 4 = 1.
    const float c = parameter.CCW.value * input.FCCW.value / 2.0f;
    const float vsat = input.VSATCW.value / 2.0f;
    const float rest = input.FRC.value / 2.0f;
    if (volume <= vsat)
        return (volume - rest) / c + parameter.IPLEE.value;
    return (vsat - rest) / c + parameter.IPLEE.value + (volume - vsat) / (parameter.CSATCW.value * input.FCCWD.value / 2.0f);
}

int LCWMModel::lungVolumeToPressure(int side, float volume, float* out) const
{
    if ((side != 0 && side != 1) || out == nullptr)
        return -1;
    *out = lungRecoil(side, volume);
    return 0;
}

int LCWMModel::cwVolumeToPressure(int side, float volume, float* out) const
{
    // The side is only checked, since both halves share one curve. The caller passes the volume
    // inside that half, which in this model is lung volume plus VIPLL or VIPLR.
    if ((side != 0 && side != 1) || out == nullptr)
        return -1;
    *out = chestWallPressure(volume);
    return 0;
}

// Leaves its results in three member factors. Both output paths call it first, and the state step
// reuses the bronchial ones without calling it again.
void LCWMModel::airwayResistance()
{
    bronchialFactorL = input.FRBL.value;
    // An intubation value of exactly 1 closes the left bronchus just as an occlusion does, leaving
    // only the right lung ventilated. Closure replaces FRBL rather than multiplying it.
    if (input.BROCCLUL.value > 0.0f || input.INTUBATION.value == 1.0f)
        bronchialFactorL = CLOSED;
    bronchialFactorR = input.FRBR.value;
    if (input.BROCCLUR.value > 0.0f)
        bronchialFactorR = CLOSED;
    int index = 0;
    if (input.SWLLTONG.value > 0.0f)
        index |= 1;
    if (input.AWOCCLU.value > 0.0f)
        index |= 2;
    if (input.LARYNSPASM.value > 0.0f)
        index |= 4;
    upperAirwayFactor = input.RUAFACTOR.value * airwayResistanceFactor[index];
}

void LCWMModel::calculateOutputs()
{
    float peep = input.PEEP.value;
    if (peep < 0.0f)
        peep = 0.0f;
    if (peep > MAX_PEEP)
        peep = MAX_PEEP;
    // The clamped value is written back, so both modes and later readers of the input see a PEEP
    // between 0 and 25.
    input.PEEP.value = peep;

    if (input.LCWMTYPE.value == 1.0f)
        runLCWMModel_h();
    else
        outputLCWMModel_m();
}

void LCWMModel::outputLCWMModel_m()
{
    airwayResistance();
    const float rua = parameter.RUA.value * upperAirwayFactor;
    const float rbl = bronchialFactorL * parameter.RBL.value;
    const float rbr = bronchialFactorR * parameter.RBR.value;

    const float pmus = input.PMUS.value;
    const float pk = input.PCC.value * input.CHEST_COMP_EFFICACY.value;
    // Only a small share of the compression reaches the alveoli, while PTH below takes pk whole:
    // with the default efficacies, a PCC of 50 adds 1 here and 50 there. Muscle effort counts as
    // negative pressure around the lungs.
    const float pext = pk * input.CHEST_COMP_VENT_EFFICACY.value - pmus;

    const float vl = state.VAL_S.value;
    const float vr = state.VAR_S.value;
    const float pcwl = chestWallPressure(vl + state.VIPLL_S.value);
    const float pcwr = chestWallPressure(vr + state.VIPLR_S.value);
    alveolarPressureL = lungRecoil(0, vl) + pcwl + pext;
    alveolarPressureR = lungRecoil(1, vr) + pcwr + pext;

    // Flow in through the upper airway must equal the flow into both bronchi; multiplying that
    // balance by rua leaves these ratios as weights. At rest with PMUS 5.7 and PM 0, both alveoli
    // are at -5.7, the node is at (0.5 * -5.7 * 2) / 2 = -2.85, and each lung draws 2.85 / 0.0037,
    // about 770.
    const float gl = rua / rbl;
    const float gr = rua / rbr;
    const float g = 1.0f + gl + gr;
    airwayNodePressure = (input.PM.value + gl * alveolarPressureL + gr * alveolarPressureR) / g;

    const float el = state.VAESBL_S.value;
    const float er = state.VAESBR_S.value;
    // The effort pair sees the same resistances, curves and VIPLL, but neither compression nor
    // mouth pressure. PM is therefore absent from its node equation, which amounts to a mouth held
    // at zero.
    effortAlveolarPressureL = lungRecoil(0, el) + chestWallPressure(el + state.VIPLL_S.value) - pmus;
    effortAlveolarPressureR = lungRecoil(1, er) + chestWallPressure(er + state.VIPLR_S.value) - pmus;
    effortNodePressure = (gl * effortAlveolarPressureL + gr * effortAlveolarPressureR) / g;

    output.VAL.value = vl;
    output.VAR.value = vr;
    output.PTH.value = (parameter.PTHOFFSET.value - 2.0f) +
                       parameter.KLCWM.value * (input.PEEP.value + (pcwl + pcwr) / 2.0f + pk - pmus);
    output.FAL.value = (airwayNodePressure - alveolarPressureL) / rbl;
    output.FAR.value = (airwayNodePressure - alveolarPressureR) / rbr;
    output.VCWL.value = state.VIPLL_S.value + vl;
    output.VCWR.value = vr + state.VIPLR_S.value;
    output.FESBL.value = (effortNodePressure - effortAlveolarPressureL) / rbl;
    output.FESBR.value = (effortNodePressure - effortAlveolarPressureR) / rbr;
    output.RBLEFF.value = rbl;
    output.RBREFF.value = rbr;
    output.RUAEFF.value = rua;
    output.PC.value = CMH2O_PER_MMHG * airwayNodePressure;
}

// Must follow calculateOutputs in the tick: it uses the cached pressures and bronchial factors,
// and those factors are zero after construction, which would make the resistances zero divisors.
void LCWMModel::calculateStates()
{
    if (input.LCWMTYPE.value == 0.0f)
        stateLCWMModel_m();
}

void LCWMModel::stateLCWMModel_m()
{
    // Divides the step among the repetitions and by 1000, so a step of 20 with 4 repetitions gives
    // 0.005.
    const float dt = (float)getIntegrationStep() / ((float)getRepetitionCount() * 1000.0f);
    const float rbl = bronchialFactorL * parameter.RBL.value;
    const float rbr = bronchialFactorR * parameter.RBR.value;

    const float fl = (airwayNodePressure - alveolarPressureL) / rbl;
    const float fr = (airwayNodePressure - alveolarPressureR) / rbr;
    state.VAL_S.value = atLeastMinimum(state.VAL_S.value + dt * fl);
    // Stored after the volume step, so the chest wall feels a change of VIPLL from the next output
    // calculation on.
    state.VIPLL_S.value = input.VIPLL.value;
    state.VAR_S.value = atLeastMinimum(state.VAR_S.value + dt * fr);
    state.VIPLR_S.value = input.VIPLR.value;

    const float f = fl + fr;
    if (f > 0.0f) {
        // The flag is true between breaths. The first net inflow clears it, restarts the volume
        // count and samples PEEPPM once, from pressures at the onset of the breath.
        if (state.VTFLAG_S.value) {
            state.VTFLAG_S.value = false;
            state.VTIDAL_S.value = 0.0f;
            output.PEEPPM.value =
                input.PMUS.value + 0.5f * CMH2O_PER_MMHG * (alveolarPressureL + alveolarPressureR);
        }
        state.VTIDAL_S.value = state.VTIDAL_S.value + dt * f;
    } else if (!state.VTFLAG_S.value) {
        // The first tick without net inflow closes the breath, and the flag keeps later ones from
        // counting it again. A breath of 500 after an average of 400 gives 0.6 * 500 + 0.4 * 400 =
        // 460.
        state.VTPM_S.value = 0.6f * state.VTIDAL_S.value + 0.4f * state.VTPM_S.value;
        state.VTFLAG_S.value = true;
    }
    output.VTPM.value = state.VTPM_S.value;

    state.VAESBL_S.value = atLeastMinimum(state.VAESBL_S.value + dt * (effortNodePressure - effortAlveolarPressureL) / rbl);
    state.VAESBR_S.value = atLeastMinimum(state.VAESBR_S.value + dt * (effortNodePressure - effortAlveolarPressureR) / rbr);
}

// Nothing is integrated here, and the flow outputs, PC, VTPM and PEEPPM keep their last values.
void LCWMModel::runLCWMModel_h()
{
    airwayResistance();
    output.PTH.value = 0.0f;

    const float pm = parameter.FPMUS.value * input.PMUS.value;
    const float pk = input.PCC.value * input.CHEST_COMP_EFFICACY.value;
    const float drive = pm - pk * input.CHEST_COMP_VENT_EFFICACY.value;

    output.VAL.value = input.HWVAL.value;
    output.VCWL.value = input.VIPLL.value + input.HWVAL.value;
    const float pcwl = chestWallPressure(output.VCWL.value);
    // This is the negative of the alveolar pressure the mathematical mode would find at the same
    // volume, with effort scaled by FPMUS. At 1150 with default inputs, wall and recoil cancel and
    // 1.37 * 5.7 = 7.809 remains.
    output.PPISTONL.value = drive - pcwl - lungRecoil(0, input.HWVAL.value);
    output.RBLEFF.value = bronchialFactorL * parameter.RBL.value;

    output.VAR.value = input.HWVAR.value;
    output.VCWR.value = input.HWVAR.value + input.VIPLR.value;
    const float pcwr = chestWallPressure(output.VCWR.value);
    output.PPISTONR.value = drive - pcwr - lungRecoil(1, input.HWVAR.value);
    output.RBREFF.value = bronchialFactorR * parameter.RBR.value;

    output.RUAEFF.value = parameter.RUA.value * upperAirwayFactor;
    output.PTH.value = parameter.KLCWM.value * (input.PEEP.value + (pcwl + pcwr) / 2.0f + pk - pm);
}

// Copies volumes only; LCWMTYPE must be set separately. Seeding the receiving side lets it
// continue from the current volumes instead of jumping. The effort-only volumes are not carried
// over.
int LCWMModel::switchLCWMModel(int mode)
{
    if (mode == 1) {
        input.HWVAL.value = state.VAL_S.value;
        input.HWVAR.value = state.VAR_S.value;
    } else {
        state.VAL_S.value = input.HWVAL.value;
        state.VAR_S.value = input.HWVAR.value;
    }
    return 0;
}

} // namespace model
} // namespace com_zir
