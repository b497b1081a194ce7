// Fair shares of a port's places by remote address: the one rule by which
// every port that admits strangers (the cross bar's client and peer ports,
// the hardware-board port) picks the connection or flow that gives its
// place to a newcomer once the places of a kind are full, the records of
// what it chose, and the pace of records kept per remote address. One host can only ever take places
// from a host that holds more than it does, or from itself.
#pragma once

#include "VESOTime.h"

#include <cstdint>
#include <string>

// One holder of a place of a kind: a connection, a client or a flow.
struct veso_place_holder {
    uint32_t address; // the remote IPv4 address, host order
    long long since;  // when it took its place: the smallest is the oldest
    bool spare;       // may give its place to a newcomer of its own address
};

// What the rule decides for a newcomer when the places are full.
struct veso_place_choice {
    int holder;   // the index of the holder that gives its place; -1: refused
    bool own;     // the holder is of the newcomer's own address
    int held;     // how many places the holder's address held before the swap
    int newcomer; // how many the newcomer's address held
};

// With every place of the kind taken by the `count` holders: a newcomer
// from `newcomer` takes the place of the oldest holder of the address
// holding the most (among addresses tied for most, the oldest of them all),
// while that address would still hold more than the newcomer's after the
// swap. Otherwise the oldest spare holder of the newcomer's own address
// gives its place; with none, the newcomer is refused.
veso_place_choice chooseVESOPlaceToGive(const veso_place_holder* holders, int count, uint32_t newcomer);

// One kind of place of a port, as its records name it, with the paces of
// its three records.
struct veso_place_kind {
    const char* port;   // "Client port"
    const char* holder; // "connection"
    const char* state;  // what makes a holder one of the kind: " that had not asked for its flow"
    const char* spare;  // what makes one spare: " that had not asked for its flow"
    const char* places; // "places of connections that have not asked for their flow"
    vesorecordpace given, own, refused;
};

// chooseVESOPlaceToGive for a newcomer (`what`: "connection", "flow
// request of node 0x20000") to a port's full kind of `bound` places, with
// its record written, at most once a second each: the place taken from
// another address (naming both and what the holder's address held), the
// place taken from its own address, or the refusal.
veso_place_choice giveVESOPlace(veso_place_kind* kind, int port, int bound, const veso_place_holder* holders,
                                int count, uint32_t newcomer, const std::string& what);
// The refusal's record alone, for a newcomer refused for want of a place
// the rule did not decide on.
void recordVESOPlaceRefused(veso_place_kind* kind, int port, int bound, uint32_t newcomer, const std::string& what);

// An IPv4 address in host byte order as dotted text, for log lines.
std::string dottedIPv4(uint32_t hostOrderAddress);

// The pace of records that each remote address may have of its own (a
// board's connection coming up): at most one record an address a second,
// and at most VESO_ADDRESS_PACES records a second in all, with the count
// of those left out. Zeroed: nothing written yet. Its callers take turns
// on one lock of this file's own.
constexpr int VESO_ADDRESS_PACES = 32;
struct veso_address_paces {
    uint32_t address[VESO_ADDRESS_PACES];
    vesorecordpace pace[VESO_ADDRESS_PACES];
    uint8_t used[VESO_ADDRESS_PACES];
    long long leftOut; // records left out because every entry was taken this second
};

// 1 when the address's record is due now (*leftOut: how many of its own,
// or of addresses that found no room, were left out since), else 0.
int takeVESOAddressRecordTurn(veso_address_paces* paces, uint32_t address, long long* leftOut);
int takeVESOAddressRecordTurnAt(veso_address_paces* paces, uint32_t address, long long nowUs, long long* leftOut);
