// The fair-share rule that every port's admission uses, on tables of
// holders: who gives a place to a newcomer from which address, and the
// per-address pace of records.
#include "VESOFairShare.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t A = 0x7F000001, B = 0x7F000002, C = 0x7F000003;

// `n` holders of the address, made at since0, since0 + 1, ...
void add(std::vector<veso_place_holder>& holders, uint32_t address, int n, long long since0, bool spare = true)
{
    for (int i = 0; i < n; i++)
        holders.push_back({address, since0 + i, spare});
}

TEST(FairShare, TheAddressHoldingMostGivesItsOldestWhileItWouldStillHoldMore)
{
    struct Case {
        const char* what;
        std::vector<veso_place_holder> holders;
        uint32_t newcomer;
        int holder; // expected index, -1 refused
        bool own;
    };
    std::vector<Case> cases;
    {
        Case c{"one host holds all: another's newcomer takes its oldest", {}, B, 0, false};
        add(c.holders, A, 64, 100);
        cases.push_back(c);
    }
    {
        // A holds 33, B 31: after a swap both would hold 32, A no more than B.
        Case c{"the swap would leave the holder no more than the newcomer: B's own oldest", {}, B, 33, true};
        add(c.holders, A, 33, 100);
        add(c.holders, B, 31, 50);
        cases.push_back(c);
    }
    {
        Case c{"A 34, B 30: A would still hold more, its oldest goes", {}, B, 0, false};
        add(c.holders, A, 34, 100);
        add(c.holders, B, 30, 50);
        cases.push_back(c);
    }
    {
        Case c{"the holder's own newcomer takes its own oldest spare place", {}, A, 1, true};
        add(c.holders, A, 1, 300, false);
        add(c.holders, A, 62, 200);
        add(c.holders, B, 1, 10);
        cases.push_back(c);
    }
    {
        Case c{"nothing spare of its own and no one holding more: refused", {}, A, -1, false};
        add(c.holders, A, 64, 100, false);
        cases.push_back(c);
    }
    {
        // A and C tie at 20, C's places are the older: C's oldest goes.
        Case c{"addresses tied for most: the oldest of them all", {}, B, 20, false};
        add(c.holders, A, 20, 100);
        add(c.holders, C, 20, 40);
        add(c.holders, B, 2, 10);
        cases.push_back(c);
    }
    {
        Case c{"a spoken place goes as any to another host's newcomer", {}, C, 0, false};
        add(c.holders, A, 32, 100, false);
        cases.push_back(c);
    }
    {
        Case c{"32 hosts holding one each: a 33rd is refused", {}, 0x0A000000 + 99, -1, false};
        for (uint32_t h = 0; h < 32; h++)
            add(c.holders, 0x0A000000 + h, 1, h);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const veso_place_choice got = chooseVESOPlaceToGive(c.holders.data(), (int)c.holders.size(), c.newcomer);
        EXPECT_EQ(got.holder, c.holder);
        if (c.holder >= 0) {
            EXPECT_EQ(got.own, c.own);
        }
    }
    EXPECT_EQ(chooseVESOPlaceToGive(nullptr, 0, A).holder, -1);
}

// Newcomers from B, each taking the place of the holder chosen, until the
// rule refuses: the shares end as even as the rule allows, and A keeps
// more than B.
TEST(FairShare, RepeatedNewcomersEndWithAtMostTwoPlacesBetweenTheHosts)
{
    std::vector<veso_place_holder> holders;
    add(holders, A, 64, 0, false);
    long long now = 1000;
    for (int i = 0; i < 100; i++) {
        const veso_place_choice c = chooseVESOPlaceToGive(holders.data(), (int)holders.size(), B);
        if (c.holder < 0)
            break;
        ASSERT_EQ(holders[c.holder].address, A);
        holders[c.holder] = {B, now++, false};
    }
    int a = 0;
    for (const veso_place_holder& h : holders)
        a += h.address == A ? 1 : 0;
    EXPECT_EQ(a, 33);
}

TEST(FairShare, EachAddressHasOneRecordASecondAndAllTogetherAtMostThirtyTwo)
{
    veso_address_paces paces{};
    long long left = -1;
    const long long t0 = 5000000;
    EXPECT_EQ(takeVESOAddressRecordTurnAt(&paces, A, t0, &left), 1);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(takeVESOAddressRecordTurnAt(&paces, A, t0 + 10, &left), 0);
    EXPECT_EQ(takeVESOAddressRecordTurnAt(&paces, B, t0 + 20, &left), 1) << "another address has its own";
    int written = 2;
    for (uint32_t h = 0; h < 40; h++)
        written += takeVESOAddressRecordTurnAt(&paces, 0x0A000000 + h, t0 + 30 + h, &left);
    EXPECT_EQ(written, VESO_ADDRESS_PACES);
    // A second on, A's record says what was left out: its own one and the
    // ten addresses that found no room.
    EXPECT_EQ(takeVESOAddressRecordTurnAt(&paces, A, t0 + 1000000, &left), 1);
    EXPECT_EQ(left, 1 + 10);
    EXPECT_EQ(dottedIPv4(0x7F000002), "127.0.0.2");
}

} // namespace
