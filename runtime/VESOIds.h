// What an id of the server says by its bits. An id that a server hands out
// (a patient, a simulator, a profile, a registration) carries that server's
// core service id in its top 16 bits; the low 16 bits number it there. A
// patient word that names no patient holds VESO_NO_PATIENT.
#pragma once

#include <cstdint>

// The id of the server that id belongs to: its top 16 bits, the low ones cleared.
constexpr int32_t serverOfVESOId(int32_t id) { return (int32_t)((uint32_t)id & 0xFFFF0000u); }

// No patient: a record not bound to one, a reply that names none, or in a
// filter any patient.
constexpr int32_t VESO_NO_PATIENT = 0x7FFFFFFF;
