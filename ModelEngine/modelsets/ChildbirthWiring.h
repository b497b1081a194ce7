// The childbirth model set as data: the adult set for the mother with six
// fetal and labour models added (uids 16 to 21, created after the first 15
// adult models), two more inputs of the mother's circulation, and the 144
// connections of the six, 471 connections in all. The rows have the form
// of the adult set's; the replay interleaves the two tables in the order of
// the childbirth wiring.
#pragma once

#include "AdultWiring.h"

namespace com_zir {
namespace model {

class ModelEngine;

#define VESO_CHILDBIRTH_MODELS 24
#define VESO_FETAL_MODELS 6
#define VESO_FETAL_CONNECTIONS 144
#define VESO_CHILDBIRTH_CIRCULATION_CONNECTIONS 2
#define VESO_CHILDBIRTH_CONNECTIONS \
    (VESO_ADULT_CONNECTIONS + VESO_CHILDBIRTH_CIRCULATION_CONNECTIONS + VESO_FETAL_CONNECTIONS)

// The six in creation order, {uid, type, repetitions, group}.
extern const veso_wiring_model veso_fetal_models[VESO_FETAL_MODELS];
// The circulation's external input "FCT", wired before its adult
// connections, and its input "UBL" from the fetal hemodynamics' "UBLM",
// wired after its "RRCLK".
extern const veso_wiring_connection veso_childbirth_circulation_connections[VESO_CHILDBIRTH_CIRCULATION_CONNECTIONS];
// The six models' own, wired after the circulation's and before the
// neurology model's.
extern const veso_wiring_connection veso_fetal_connections[VESO_FETAL_CONNECTIONS];

// The steps of the childbirth wiring; its execution groups are the adult
// set's (createAdultExecutionGroups).
void createChildbirthModels(ModelEngine& engine);
void connectChildbirthModels(ModelEngine& engine);

} // namespace model
} // namespace com_zir
