// What the fuzz targets share: the server's log records silenced (every
// refused input writes some, and printing them would be most of a run's
// time; PELORIN_FUZZ_LOG=1 keeps them when a finding is looked into), and
// an input copied into a heap block of exactly its size, so that a read
// or write past it is caught by the address sanitizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

void silenceVESOLogs();

inline std::vector<char> exactBlock(const uint8_t* data, size_t size)
{
    std::vector<char> block(data, data + size);
    block.shrink_to_fit();
    return block;
}
