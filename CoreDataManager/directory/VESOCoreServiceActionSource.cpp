// Filling an action source from a service handle: the application agents,
// the engines' entries and the directory's decline chain action name their
// caller this way.
#include "VESOCoreServiceActionSource.h"

void setAppActionSource(cs_action_src* source, int handle, const cs_action_src_attr* attribute)
{
    if (source == nullptr)
        return;
    source->address = {handle, -1, -1, handle, -1, -1};
    source->attribute = attribute == nullptr ? 0 : *attribute;
}
