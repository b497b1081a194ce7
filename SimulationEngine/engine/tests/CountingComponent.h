// A control-component kind for the tests: it binds the inputs and outputs
// it is given, counts its scans and its own thread's turns, records every
// input notification, and counts destroys across all its components.
#pragma once

#include "VESOSEControlComponent.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the tests hand a component kind in place of an engine.
struct TestEngine {
    veso_simulationengine_patient* patient;
    se_ctrlcomp_arr* array;
};

struct Notification {
    int index;
    int sepid;
    float value;
};

struct CountingState {
    std::vector<std::string> inputs, outputs;
    std::atomic<int> scans{0}, turns{0};
    std::mutex lock;
    std::vector<Notification> notes;
    // While set, a scan waits for it to be cleared (a cycle that takes long).
    std::atomic<bool> holdScan{false};
    std::atomic<bool> inScan{false};
};

struct CountingKind {
    static inline std::atomic<int> destroys{0};

    static int notify(void* plugin, int index, int sepid, float value)
    {
        auto* state = (CountingState*)((se_ctrl_component_plugin*)plugin)->component->state;
        std::lock_guard<std::mutex> guard(state->lock);
        state->notes.push_back({index, sepid, value});
        return 0;
    }
    static int scan(se_ctrl_component_plugin* p)
    {
        auto* state = (CountingState*)p->component->state;
        state->inScan = true;
        while (state->holdScan)
            std::this_thread::yield();
        state->scans++;
        state->inScan = false;
        return processSEControlComponentPluginInputs(p);
    }
    static void* thread(void* component)
    {
        auto* c = (se_ctrl_component*)component;
        auto* state = (CountingState*)c->state;
        while (seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 1) {
            state->turns++;
            vesoUSleep(1000);
        }
        return nullptr;
    }
    static int destroy(se_ctrl_component* c)
    {
        delete (CountingState*)c->state;
        c->state = nullptr;
        int rc = destroySEControlComponentPlugin(&c->plugin);
        c->init = nullptr;
        c->destroy = nullptr;
        c->threadBody = nullptr;
        destroys++;
        return rc;
    }
    static int init(se_ctrl_component* c, veso_simulation_engine* engine)
    {
        auto* e = (TestEngine*)engine;
        c->engine = engine;
        c->identity.type = 0x7001;
        std::strcpy(c->identity.text, "Counting test component");
        se_ctrlcom_plugin_initarg arg = {c->name, 0, 0, notify, e->patient, c};
        if (initSEControlComponentPlugin(&c->plugin, &arg) != 0)
            return -1;
        int id = addSEControlComponentArrayComponent(e->array, &c->plugin);
        if (id < 0) {
            destroySEControlComponentPlugin(&c->plugin);
            return -1;
        }
        c->id = c->plugin.id = id;
        c->plugin.process = scan;
        auto* state = (CountingState*)c->state;
        for (const std::string& alias : state->inputs)
            addSEControlComponentInputByAlias(c, alias.c_str());
        for (const std::string& alias : state->outputs)
            addSEControlComponentOutputByAlias(c, alias.c_str());
        return 0;
    }
    // A new component of this kind, named and with its bindings, not yet
    // initialised; null when it cannot be allocated.
    static se_ctrl_component* create(const char* name, bool ownThread, std::vector<std::string> inputs = {},
                                     std::vector<std::string> outputs = {})
    {
        auto* c = (se_ctrl_component*)std::malloc(sizeof(se_ctrl_component));
        if (c == nullptr || initSEControlComponent(c) != 0) {
            std::free(c);
            return nullptr;
        }
        std::strncpy(c->name, name, sizeof c->name - 1);
        auto* state = new CountingState;
        state->inputs = std::move(inputs);
        state->outputs = std::move(outputs);
        c->state = state;
        c->init = init;
        c->destroy = destroy;
        c->threadBody = ownThread ? thread : nullptr;
        return c;
    }
    static CountingState* stateOf(se_ctrl_component* c) { return (CountingState*)c->state; }
};
