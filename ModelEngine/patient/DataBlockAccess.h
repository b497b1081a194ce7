// The one way to a data block's words from any thread: a value is one
// relaxed atomic word, a flag or a dirty mark is stored with release and
// loaded with acquire order, so that a reader that sees a mark or a flag
// also sees the value written before it. The sub-block that holds an index
// and a patient's PK shell are looked up here too.
#pragma once

#include "patient.h"

#include <atomic>
#include <cstdint>

static_assert(std::atomic_ref<float>::is_always_lock_free);
static_assert(std::atomic_ref<int32_t>::is_always_lock_free);
static_assert(std::atomic_ref<uint8_t>::is_always_lock_free);

namespace com_zir {
namespace model {

inline float loadBlockValue(const vesodatablock* b, int index)
{
    return std::atomic_ref<float>(const_cast<float&>(b->value[index])).load(std::memory_order_relaxed);
}

inline void storeBlockValue(vesodatablock* b, int index, float v)
{
    std::atomic_ref<float>(b->value[index]).store(v, std::memory_order_relaxed);
}

// A word outside the blocks that one thread writes while another may read
// it: a model's own input, gathered by the model thread at each tick and
// read by an action thread (the patient's weight, for a dose per kg).
inline float loadSharedWord(const float& w)
{
    return std::atomic_ref<float>(const_cast<float&>(w)).load(std::memory_order_relaxed);
}

inline void storeSharedWord(float& w, float v)
{
    std::atomic_ref<float>(w).store(v, std::memory_order_relaxed);
}

inline std::atomic_ref<int32_t> blockFlagOf(vesodatablockindicator* ind, int index)
{
    return std::atomic_ref<int32_t>(ind->flag[index]);
}

inline std::atomic_ref<uint8_t> blockDirtyOf(vesodatablockindicator* ind, int subBlock)
{
    return std::atomic_ref<uint8_t>(ind->dirty[subBlock]);
}

// The sub-block that holds a variable index; -1 for index 0 and for an
// index outside the block.
int subBlockOfIndex(int index);

inline model* pkShellOf(patient* p)
{
    return p->models != nullptr ? p->models[MODEL_PK] : nullptr;
}

} // namespace model
} // namespace com_zir
