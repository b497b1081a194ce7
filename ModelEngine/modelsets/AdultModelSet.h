// The adult model set's registration with the model engine: the factory
// entries of the 17 adult model classes and of the pharmacokinetic model,
// with the class operations the engine calls from outside the tick, and
// the wiring of every patient that is not a childbirth patient.
#pragma once

namespace com_zir {
namespace model {

// Called once at start-up, before any patient is initialised; a later
// call registers the same again. 0.
int registerAdultModelSet();

} // namespace model
} // namespace com_zir
