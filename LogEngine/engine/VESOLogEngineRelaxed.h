// Relaxed atomic access to plain fields that two threads of the log engine
// share without a lock (clocks, times, current records, running flags,
// counters). The records stay plain, zero-initialisable structures; every
// access to such a field goes through these helpers.
#pragma once

#include <atomic>

namespace com_zir::logengine {

template <typename T> T leLoad(const T& field)
{
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <typename T> void leStore(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <typename T> T leFetchAdd(T& field, T delta)
{
    return std::atomic_ref<T>(field).fetch_add(delta, std::memory_order_relaxed);
}

} // namespace com_zir::logengine
