// What the flow-control target and its seed builder agree on: the cross
// bar under test (X), the peer cross bar that talks to it over path 40 (P),
// a second neighbour on path 41, the client sub id whose flow the target
// keeps, and the input's layout: a series of records, each a 16-bit
// big-endian length and one message in the form the incoming thread takes
// it (a dataxbar_flow_header and the body).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kFuzzXBar = 1 << 16;
constexpr int32_t kFuzzPeer = 2 << 16;
constexpr int32_t kFuzzOtherPeer = 3 << 16;
constexpr int32_t kFuzzPeerPath = 40;
constexpr int32_t kFuzzOtherPeerPath = 41;
constexpr int32_t kFuzzClient = kFuzzXBar | 1;
constexpr int32_t kFuzzClientPath = 50;

inline void appendFuzzRecord(std::vector<char>* input, const std::vector<char>& message)
{
    input->push_back((char)(message.size() >> 8));
    input->push_back((char)message.size());
    input->insert(input->end(), message.begin(), message.end());
}
