// Fair shares of a port's places by remote address: the one rule by which
// every port that admits strangers (the cross bar's client and peer ports,
// the hardware-board port) picks the connection or flow that gives its
// place to a newcomer once the places of a kind are full, and the pace of
// records kept per remote address. One host can only ever take places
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

// The dotted-decimal text of a host-order IPv4 address.
std::string vesoAddressText(uint32_t address);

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
