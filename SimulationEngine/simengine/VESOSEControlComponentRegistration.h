// What the server's start-up installs so that the engine's module map can
// build control components: every component kind in the table of kinds,
// and the engine's links that components reach it through.
#pragma once

// Registers every component kind (a kind already registered with the same
// create operation is left as it is) and installs the engine links; 0, or
// -1 when a kind could not be registered.
int registerSimulationEngineControlComponents();
// Whether pulse-detection events are reported, for every component that
// reports them (the -noefield option turns it off).
void setSimulationEnginePulseDetectReport(bool on);
