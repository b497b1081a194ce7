// The core service, veso_core_service: the one central object of the
// server. It owns or points to the data cross bar through which every
// service talks, the embedded directory service (its service array and
// cross-bar plug-ins) and the component table; the other parts attach to
// it as they are built. Other subsystems reach these parts through the
// getters here.
//
// Ownership: the owner flags say which attached parts the core service
// created and frees on destroy. The record is built and attached on the
// start-up thread before any other thread uses it; afterwards its pointer
// fields do not change and the getters read them without a lock.
#pragma once

#include "VESOCoreDataGeneralService.h"
#include "VESOMisc.h"

#include <cstdint>

struct dataxbar;
struct vesodataxbarinitarg;
struct veso_coredatamanager;
struct veso_coredatamanager_ops;
struct veso_cs_evt_center;
struct veso_eng_gateway;

constexpr uint32_t CS_OWNS_DATAXBAR = 0x1;
constexpr uint32_t CS_OWNS_DATAMANAGER = 0x2;
constexpr uint32_t CS_OWNS_EVENTCENTER = 0x200;

constexpr int CS_COMPONENT_SLOTS = 32;
constexpr int CS_COMPONENT_NAME_SIZE = 256;

struct veso_cs_comp;
typedef int (*veso_cs_comp_fn)(veso_cs_comp* component, void* argument);

// One component held by value in the component table.
struct veso_cs_comp {
    char name[CS_COMPONENT_NAME_SIZE]; // non-empty, at most 255 characters
    uint8_t started;
    uint8_t protocol; // 0x7F: none
    int32_t handle;   // 0: not yet allocated
    int (*handleOf)(veso_cs_comp* component);
    veso_cs_comp_fn attach;
    veso_cs_comp_fn destroy;
    veso_cs_comp_fn start;
    veso_cs_comp_fn stop;
    int (*handler)(veso_cs_comp* component, void* message);
};

struct veso_core_service {
    veso_eng_gateway* simEngineGateway;
    veso_eng_gateway* sceEngineGateway; // no operation of the system fills it
    veso_eng_gateway* logEngineGateway;
    veso_coredatamanager* dataManager;
    const veso_coredatamanager_ops* dataManagerOps;
    veso_cs_evt_center* eventCenter;
    vesorcarray components; // veso_cs_comp keyed {i32 0, char name[256]}, by name
    vesorcarray gateways;   // veso_eng_gateway keyed {i32 0, i32 engine id}, by engine id
    veso_core_general_service generalService;
    dataxbar* xbar;
    uint32_t ownerFlags;
};

veso_core_service* createVESOCoreService();
int initVESOCoreService(veso_core_service* core, cs_core_initarg* arg);
int destroyVESOCoreService(veso_core_service* core);
// Starts the directory (on the attached cross bar), the data manager, the
// cross-bar service plug-ins and the components not yet started; -1 when
// the directory, the data manager or the plug-ins fail, else the OR of the
// components' results. The argument is not read.
int startVESOCoreService(veso_core_service* core, void* argument);
// Stops the directory and the plug-ins, then the started components.
int stopVESOCoreService(veso_core_service* core);
int setCoreServiceName(veso_core_service* core, const char* name);
int getCoreServiceID(veso_core_service* core);
int addCoreServiceDataXBar(veso_core_service* core, vesodataxbarinitarg* arg);
int setCoreServiceDataXBar(veso_core_service* core, dataxbar* xbar);
// Installs the patient manager with its operation table; the caller keeps
// what it installs.
int setCoreServiceDataManager(veso_core_service* core, veso_coredatamanager* manager,
                              const veso_coredatamanager_ops* ops);
const veso_coredatamanager_ops* getCoreServiceDataManagerOperations(veso_core_service* core);
// Destroys and frees the attached center when the core service created it,
// then installs the given one (or none), which stays the caller's to free:
// the destroy result of the old one, or 0 (VESOCoreServiceEvents.cpp).
int setCoreServiceEventDistributionCenter(veso_core_service* core, veso_cs_evt_center* center);

dataxbar* getCoreServiceDataXBar(veso_core_service* core);
veso_coredatamanager* getCoreServiceDataManager(veso_core_service* core);
veso_core_general_service* getCoreServiceDataGeneralService(veso_core_service* core);
veso_cs_evt_center* getCoreServiceEventDistributionCenter(veso_core_service* core);
veso_eng_gateway* getCoreServiceSimEngineGateway(veso_core_service* core);
veso_eng_gateway* getCoreServiceLogEngineGateway(veso_core_service* core);
veso_eng_gateway* getCoreServiceSceEngineGateway(veso_core_service* core);
