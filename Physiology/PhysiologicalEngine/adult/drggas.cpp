// Blood gas contents: the oxygen dissociation curve (Severinghaus) shifted
// by temperature, pH and PCO2, the linear carbon dioxide and nitrogen
// contents, and the slope of each curve. Pure functions of their
// arguments; the gas models build a conditions record per batch of calls.
//
// NaN pressures are not guarded: they give NaN contents, and the callers'
// own guards decide what that means.
#include "drg.h"

#include "CSLog.h"

namespace com_zir {
namespace model {

const float DRGModel::gPtCParas[8] = {
    0.015f,  // nitrogen solubility of blood at the total pressure
    1.0f,    // nitrogen tissue/blood partition: arterial pool
    1.0f,    //   vessel-rich group
    1.0f,    //   muscle group
    5.7f,    //   fat group
    0.0066f, // CO2 content slope per mmHg
    0.23f,   // CO2 content at 0 mmHg
    0.77f,   // CO2 tissue factor
};

// The PO2 that, on the standard curve, gives the saturation of PO2 under
// the actual conditions. Natural logarithms: the PCO2 term is a ratio.
static float virtualPO2(float PO2, float PCO2, float temperature, float pH, float referencePCO2, float referencePH)
{
    float x = 0.4f * (pH - referencePH) + 0.024f * (37.0f - temperature) +
              0.06f * (logf(referencePCO2) - logf(PCO2));
    return PO2 * powf(10.0f, x);
}

static float severinghaus(float P)
{
    return 100.0f / (23400.0f / ((P * P + 150.0f) * P) + 1.0f);
}

float DRGModel::O2Saturation(float PO2, float PCO2, float temperature, float pH, float referencePCO2,
                             float referencePH)
{
    if (PCO2 <= 0.0f)
        return 0.0f;
    float P = virtualPO2(PO2, PCO2, temperature, pH, referencePCO2, referencePH);
    if (P <= 0.0f)
        return 0.0f;
    float S = severinghaus(P);
    if (S < 0.0f)
        return 0.0f;
    if (S > 100.0f)
        return 100.0f;
    return S;
}

float DRGModel::O2PressureToContent(float PO2, float PCO2, float temperature, float pH, float hemoglobin,
                                    float referencePCO2, float referencePH)
{
    // The curve is shifted only within the PCO2 range it was fitted on.
    if (PCO2 < 30.0f)
        PCO2 = 30.0f;
    else if (PCO2 > 50.0f)
        PCO2 = 50.0f;
    float P = virtualPO2(PO2, PCO2, temperature, pH, referencePCO2, referencePH);
    float s = 0.0f;
    if (P > 0.0f) {
        float S = severinghaus(P);
        if (S < 0.0f)
            s = 0.0f;
        else if (S <= 100.0f)
            s = S / 100.0f;
        else
            s = 1.0f;
    }
    // Dissolved oxygen follows the real PO2, the bound part the shifted one.
    float content = PO2 * 0.000031f + hemoglobin * 0.0134f * s;
    return content < 0.0f ? 0.0f : content;
}

static float oxygenContent(float pressure, const DRGModel::GasPtCVariables* c)
{
    return DRGModel::O2PressureToContent(pressure, c->PCO2, c->temperature, c->pH, c->hemoglobin, 40.0f, 7.4f);
}

// The nitrogen table has rows for the four compartments only.
static bool validCompartment(int compartment)
{
    return compartment >= DRGModel::COMPARTMENT_BLOOD && compartment <= DRGModel::COMPARTMENT_FG;
}

int DRGModel::gasPressureToContent(int gas, int compartment, float pressure, GasPtCVariables* conditions,
                                   float* content)
{
    if (content == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    *content = 0.0f;
    switch (gas) {
    case GAS_O2:
        if (conditions == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        if (compartment == COMPARTMENT_BLOOD)
            *content = oxygenContent(pressure, conditions);
        return 0;
    case GAS_CO2: {
        float c = gPtCParas[6] + gPtCParas[5] * pressure;
        *content = compartment == COMPARTMENT_BLOOD ? c : c * gPtCParas[7];
        return 0;
    }
    case GAS_N2:
    case 3:
        if (conditions == nullptr || !validCompartment(compartment)) {
            VESO_WARN_INVALID();
            return -1;
        }
        *content = pressure * gPtCParas[0] / conditions->PTotal;
        if (compartment > COMPARTMENT_BLOOD)
            *content *= gPtCParas[compartment + 1];
        return 0;
    default:
        return -1;
    }
}

int DRGModel::gasDContentPressure(int gas, int compartment, float pressure, GasPtCVariables* conditions,
                                  float* slope)
{
    if (slope == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    *slope = 0.0f;
    switch (gas) {
    case GAS_O2: {
        if (conditions == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        if (compartment != COMPARTMENT_BLOOD)
            return 0;
        // The dissolved part alone keeps the slope from vanishing where the
        // haemoglobin is saturated, which would make a pool's pressure step
        // divide by zero.
        float d = oxygenContent(pressure + 0.5f, conditions) - oxygenContent(pressure - 0.5f, conditions);
        *slope = d < 0.000031f ? 0.000031f : d;
        return 0;
    }
    case GAS_CO2:
        *slope = compartment == COMPARTMENT_BLOOD ? gPtCParas[5] : gPtCParas[5] * gPtCParas[7];
        return 0;
    case GAS_N2:
    case 3:
        if (conditions == nullptr || !validCompartment(compartment)) {
            VESO_WARN_INVALID();
            return -1;
        }
        if (compartment == COMPARTMENT_BLOOD)
            *slope = gPtCParas[0] / conditions->PTotal;
        else
            *slope = gPtCParas[compartment + 1] * gPtCParas[0] / conditions->PTotal;
        return 0;
    default:
        return -1;
    }
}

} // namespace model
} // namespace com_zir
