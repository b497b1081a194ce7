// Linked into every test program: the records of the code under test are
// written plain, as the server writes them with -nocolour. ctest keeps a
// program's output in files, and the tests read captured records as text;
// the logger's own tests switch the colours on where they check them.
#include "CSLog.h"

namespace {

// The switch is a plain flag set before main; the logger tests it at
// every record, whatever order the static initialisers run in.
const bool sPlain = (com_zir::CSLog::useColours(false), true);

} // namespace
