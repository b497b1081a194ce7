// Drug records shared by the physiology engine's drug code and the drug
// configuration reader of the database layer: one drug's pharmacokinetic
// and pharmacodynamic parameters. These are in-memory records only; they
// never cross a wire or a file as raw bytes.
#pragma once

#include <cstdint>

#define VESO_DRUG_NAME_SIZE 32 // at most 31 characters and the terminator

struct drugpkpara {
    char name[VESO_DRUG_NAME_SIZE];
    int32_t unitfactor; // 1 or 1000: factor of the drug's display unit
    float lambda1;      // rate constants of the three compartments, per minute
    float lambda2;
    float lambda3;
    float a1;           // weights of compartments 1 and 2; the third's is 1 - a1 - a2
    float a2;
    float v1;           // volume of the central compartment
    float keo;          // effect-site rate constant per minute
    float tpeak;        // minutes from a unit bolus to the effect-site peak (computed)
    float kn;           // effect-site concentration to normalised effect (computed)
};

struct drugpdpara {
    char name[VESO_DRUG_NAME_SIZE];
    float alpha[8]; // weights on the eight effect channels
    float betacardiac;
    float betarespiratory;
    float edmin;    // normalised effect at which the drug begins to act
    float edmax;    // level at which its action saturates
};

struct drugparameters {
    char name[VESO_DRUG_NAME_SIZE];
    drugpkpara pk;
    drugpdpara pd;
};
