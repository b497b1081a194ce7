// The fair-share rule of the ports and the per-address record pace (see
// the header). The holders of a kind are few (at most a port's places, 128),
// so the counts per address are made afresh on each call.
#include "VESOFairShare.h"

#include "CSLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// An address absent from the counts holds 0, which is how a newcomer with no place yet is
// measured.
int heldBy(const std::vector<std::pair<uint32_t, int>>& counts, uint32_t address)
{
    for (const auto& c : counts)
        if (c.first == address)
            return c.second;
    return 0;
}

} // namespace

// Works in three steps: count the places per address, look for a holder of another address to give
// way, then fall back on the newcomer's own spare holders. It only picks an index; nothing in the
// holders is changed.
veso_place_choice chooseVESOPlaceToGive(const veso_place_holder* holders, int count, uint32_t newcomer)
{
    // Starts as a refusal, so any path that finds no holder can return it as it stands.
    veso_place_choice choice = {-1, false, 0, 0};
    if (holders == nullptr || count <= 0)
        return choice;
    std::vector<std::pair<uint32_t, int>> counts; // address, places held
    for (int i = 0; i < count; i++) {
        bool found = false;
        for (auto& c : counts)
            if (c.first == holders[i].address) {
                c.second++;
                found = true;
                break;
            }
        if (!found)
            counts.push_back({holders[i].address, 1});
    }
    int most = 0;
    for (const auto& c : counts)
        most = std::max(most, c.second);
    choice.newcomer = heldBy(counts, newcomer);
    // The newcomer's own address can be among those tied for most only when
    // the swap would leave it holding as many: it never gives here.
    int oldest = -1;
    // The spare flag is not consulted here: a holder of another address can be chosen whatever it
    // says. Equal times keep the lower index.
    for (int i = 0; i < count; i++)
        if (holders[i].address != newcomer && heldBy(counts, holders[i].address) == most &&
            (oldest < 0 || holders[i].since < holders[oldest].since))
            oldest = i;
    // Both sides are counted as they would be after the swap. With 5 places against 2, 4 > 3 and
    // the place is given; with 4 against 2, 3 > 3 fails, so two addresses cannot keep taking the
    // same place back and forth.
    if (oldest >= 0 && most - 1 > choice.newcomer + 1) {
        choice.holder = oldest;
        choice.held = most;
        return choice;
    }
    int own = -1;
    for (int i = 0; i < count; i++)
        if (holders[i].address == newcomer && holders[i].spare && (own < 0 || holders[i].since < holders[own].since))
            own = i;
    // One place goes and one comes for the same address, so its share stays the same.
    if (own >= 0) {
        choice.holder = own;
        choice.own = true;
        choice.held = choice.newcomer;
    }
    return choice;
}

// Reads kind unchecked; both callers return on null before they use it.
static std::string where(const veso_place_kind* kind, int port)
{
    return std::string(kind->port) + " " + std::to_string(port) + ": ";
}

void recordVESOPlaceRefused(veso_place_kind* kind, int port, int bound, uint32_t newcomer, const std::string& what)
{
    if (kind == nullptr)
        return;
    VESO_LOG_PACED_ON(&kind->refused, WARNING,
                      where(kind, port) << "all " << bound << " " << kind->places << " are taken; a " << what << " of "
                                        << dottedIPv4(newcomer) << " is refused");
}

// The choice is made before kind is checked, so a null kind still gets its decision, only without
// a record.
veso_place_choice giveVESOPlace(veso_place_kind* kind, int port, int bound, const veso_place_holder* holders,
                                int count, uint32_t newcomer, const std::string& what)
{
    const veso_place_choice choice = chooseVESOPlaceToGive(holders, count, newcomer);
    if (kind == nullptr)
        return choice;
    if (choice.holder < 0) {
        recordVESOPlaceRefused(kind, port, bound, newcomer, what);
        return choice;
    }
    // A holder index of 0 or more means holders was not null, so the lookup below is within the
    // array.
    const std::string comer = "a " + what + " of " + dottedIPv4(newcomer);
    const std::string lost = dottedIPv4(holders[choice.holder].address);
    if (choice.own)
        VESO_LOG_PACED_ON(&kind->own, INFO,
                          where(kind, port) << comer << " took the place of its own oldest " << kind->holder
                                            << kind->spare);
    else
        VESO_LOG_PACED_ON(&kind->given, INFO,
                          where(kind, port) << comer << " took the place of a " << kind->holder << " of " << lost
                                            << kind->state << " (" << lost << " held " << choice.held << " of the "
                                            << bound << " " << kind->places << ")");
    return choice;
}

// inet_ntop reads network order, hence the htonl: 0x7F000001 gives 127.0.0.1. Should the
// conversion fail, the text stays empty.
std::string dottedIPv4(uint32_t hostOrderAddress)
{
    struct in_addr a;
    a.s_addr = htonl(hostOrderAddress);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof(text));
    return text;
}

int takeVESOAddressRecordTurnAt(veso_address_paces* paces, uint32_t address, long long nowUs, long long* leftOut)
{
    if (paces == nullptr || nowUs <= 0)
        return 0;
    // One lock serves every table, and it is held from the search to the last count, so two
    // threads cannot claim the same entry.
    static std::mutex tableLock;
    std::lock_guard<std::mutex> one(tableLock);
    int entry = -1, free = -1;
    // The first free entry is only remembered while the search goes on, because the address may
    // have its own entry further along.
    for (int i = 0; i < VESO_ADDRESS_PACES && entry < 0; i++) {
        if (paces->used[i] != 0 && paces->address[i] == address)
            entry = i;
        // An entry whose address has had no record for a second is free again.
        else if (free < 0 && (paces->used[i] == 0 || nowUs - paces->pace[i].lastUs >= VESO_REFUSAL_RECORD_PERIOD_US))
            free = i;
    }
    if (entry < 0 && free < 0) {
        paces->leftOut++;
        return 0;
    }
    // The pace is reset with the address, so the newcomer to the entry does not inherit the turn
    // of the one before.
    if (entry < 0) {
        entry = free;
        paces->used[entry] = 1;
        paces->address[entry] = address;
        paces->pace[entry] = vesorecordpace{};
    }
    long long own = 0;
    if (takeVESORecordTurnAt(&paces->pace[entry], VESO_REFUSAL_RECORD_PERIOD_US, nowUs, &own) == 0)
        return 0;
    // Written only when the turn is granted: 3 of the address's own and 2 that found no entry give
    // 5. The shared count is then cleared, so the next address granted a turn does not report it
    // again.
    if (leftOut != nullptr)
        *leftOut = own + paces->leftOut;
    paces->leftOut = 0;
    return 1;
}

// Later calls subtract stored times from the current one, so a table needs one clock throughout,
// here the monotonic one.
int takeVESOAddressRecordTurn(veso_address_paces* paces, uint32_t address, long long* leftOut)
{
    return takeVESOAddressRecordTurnAt(paces, address, vesoMonotonicUs(), leftOut);
}
