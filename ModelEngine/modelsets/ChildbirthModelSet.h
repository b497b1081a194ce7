// The childbirth model set's registration with the model engine: the
// factory entries of the six fetal and labour classes and the wiring of a
// childbirth patient, which runs the adult classes for the mother (the
// adult set registers those) together with these six.
#pragma once

namespace com_zir {
namespace model {

// Called once at start-up, before any patient is initialised; a later
// call registers the same again. 0.
int registerChildbirthModelSet();

} // namespace model
} // namespace com_zir
