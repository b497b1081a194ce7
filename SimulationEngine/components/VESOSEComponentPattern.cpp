// The steps every control component runs the same way: the engine links
// and the create, init and destroy shares of each kind. A kind calls these
// in its own operations so that the error texts and the order of the steps
// are one piece of code.
#include "VESOSEComponentPattern.h"

#include "CSLog.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Holds the steps shared by all component kinds and the one link table through which they reach
// their engine. A kind creates a record, initialises its plugin, adds its aliases and finally
// destroys the plugin. The links must be installed before the init step, since it fetches the
// patient and the component array through them.
static std::atomic<const se_component_engine_links*> sEngineLinks{nullptr};

// Only the pointer is kept, so the table must outlive every component that uses it. The release
// store pairs with the acquire loads below: a thread that sees the pointer also sees the table's
// contents.
void setSEComponentEngineLinks(const se_component_engine_links* links)
{
    sEngineLinks.store(links, std::memory_order_release);
}

veso_simulationengine_patient* getSimulationEngineSEPatient(veso_simulation_engine* engine)
{
    const se_component_engine_links* links = sEngineLinks.load(std::memory_order_acquire);
    if (engine == nullptr || links == nullptr)
        return nullptr;
    return links->patient(engine);
}

int addSimulationEngineControlComponent(veso_simulation_engine* engine, se_ctrl_component_plugin* plugin)
{
    const se_component_engine_links* links = sEngineLinks.load(std::memory_order_acquire);
    VESO_REQUIRE(engine != nullptr && plugin != nullptr && links != nullptr);
    se_ctrlcomp_arr* array = links->componentArray(engine);
    VESO_REQUIRE(array != nullptr);
    VESO_TRACE(0x4) << "SE Adding new Control: " << plugin->name;
    return addSEControlComponentArrayComponent(array, plugin);
}

se_ctrl_component* createSEComponentRecord(int (*init)(se_ctrl_component*, veso_simulation_engine*),
                                           int (*destroy)(se_ctrl_component*), void* (*threadBody)(void*))
{
    auto* c = (se_ctrl_component*)std::malloc(sizeof(se_ctrl_component));
    if (c == nullptr)
        return nullptr;
    // The record comes from malloc with undefined contents, so it must be initialised before the
    // operation slots are set.
    if (initSEControlComponent(c) != 0) {
        VESO_LOG(ERROR) << "failed";
        std::free(c);
        return nullptr;
    }
    c->init = init;
    c->destroy = destroy;
    c->threadBody = threadBody;
    return c;
}

int initSEComponentPlugin(se_ctrl_component* c, veso_simulation_engine* engine, const se_component_kind* kind)
{
    const se_ctrl_component_identity* identity = kind == nullptr ? nullptr : kind->identity;
    VESO_REQUIRE(c != nullptr && engine != nullptr && identity != nullptr);
    // Copies the full size of the name field, not just the text up to its terminator.
    std::memcpy(c->name, identity->text, sizeof c->name);
    c->identity = *identity;
    c->engine = engine;
    // The plugin is given the component's own name and a pointer back to the component;
    // notifications use that pointer to find their state.
    se_ctrlcom_plugin_initarg arg = {c->name, kind->inputCapacity, kind->outputCapacity, kind->notify,
                                     getSimulationEngineSEPatient(engine), c};
    if (arg.patient == nullptr || initSEControlComponentPlugin(&c->plugin, &arg) != 0) {
        if (kind->logFailure)
            VESO_LOG(ERROR) << "Failed";
        return -1;
    }
    // Registration comes after the plugin is initialised, because the array receives the plugin
    // itself. If it is refused, the plugin is destroyed again so that a failed init does not leave
    // one behind.
    int id = addSimulationEngineControlComponent(engine, &c->plugin);
    if (id < 0) {
        if (kind->logFailure)
            VESO_LOG(ERROR) << "Failed";
        destroySEControlComponentPlugin(&c->plugin);
        return -1;
    }
    // The array slot becomes the id of both plugin and component, so the two always agree after a
    // successful init.
    c->plugin.id = id;
    c->id = id;
    return 0;
}

int addSEComponentAliasTable(se_ctrl_component* c, const char* const* aliases, size_t count, bool output,
                             const char* errorText)
{
    VESO_REQUIRE(c != nullptr && aliases != nullptr && errorText != nullptr);
    for (size_t i = 0; i < count; i++) {
        int rc = output ? addSEControlComponentOutputByAlias(c, aliases[i]) : addSEControlComponentInputByAlias(c, aliases[i]);
        // Aliases added before the failure stay in place; undoing them is left to the caller's
        // destroy.
        if (rc < 0) {
            VESO_LOG(ERROR) << errorText << aliases[i];
            return -1;
        }
    }
    return 0;
}

int destroySEComponentPlugin(se_ctrl_component* c, bool clearOutputs)
{
    VESO_REQUIRE(c != nullptr);
    // Clearing needs a live plugin and its patient, so it comes before the destroy and is skipped
    // when no patient was ever set.
    if (clearOutputs && c->plugin.patient != nullptr)
        clearControlComponentPluginOutputs(&c->plugin);
    int rc = destroySEControlComponentPlugin(&c->plugin);
    // The cleared slots mean the record cannot be started again through them. The record's memory
    // still belongs to the caller.
    c->init = nullptr;
    c->threadBody = nullptr;
    c->destroy = nullptr;
    return rc;
}

bool isSEComponentValueSet(float value)
{
    // Both signs count: 0.5 and -0.5 are set, 0.49 is not. NaN fails the comparison and counts as
    // not set.
    return std::fabs(value) >= 0.5f;
}
