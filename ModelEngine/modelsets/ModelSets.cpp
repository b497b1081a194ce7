// Registration of the server's model sets and of the standard adult, the
// one place that names them all.
#include "ModelSets.h"

#include "AdultModelSet.h"
#include "ChildbirthModelSet.h"

namespace com_zir {
namespace model {

int registerModelSets()
{
    int rc = registerAdultModelSet();
    rc |= registerChildbirthModelSet();
    rc |= registerVESOPatientDataTemplate(VESO_PATIENT_ADULT, veso_standard_man);
    return rc;
}

} // namespace model
} // namespace com_zir
