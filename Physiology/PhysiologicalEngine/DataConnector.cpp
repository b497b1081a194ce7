// The model-to-model accessor and the connector's one copy step.
#include "DataConnector.h"

#include "ModelData.h"

#include <atomic>
#include <cmath>

namespace com_zir {
namespace model {

// With no source item, out keeps what the caller put there. DataConnector::update passes in 0, so
// such an accessor delivers 0 to the target.
void ModelDataAccessor::get(float& out) const
{
    if (mSource != nullptr)
        mSource->get(out);
}

void ModelDataAccessor::get(int& out) const
{
    if (mSource != nullptr)
        mSource->get(out);
}

void ModelDataAccessor::get(bool& out) const
{
    if (mSource != nullptr)
        mSource->get(out);
}

void ModelDataAccessor::get(unsigned int& out) const
{
    if (mSource != nullptr)
        mSource->get(out);
}

namespace {

// Other threads write the words a direct read reads, value by value.
float readDirect(const DirectRead& d)
{
    // The acquire load keeps the value read below from moving ahead of the flag check. atomic_ref
    // needs a non-const object, hence the casts; nothing is written.
    if (d.flag != nullptr &&
        std::atomic_ref<int32_t>(*const_cast<int32_t*>(d.flag)).load(std::memory_order_acquire) != d.admit)
        return NAN;
    return std::atomic_ref<float>(*const_cast<float*>(d.value)).load(std::memory_order_relaxed);
}

} // namespace

DataConnector::DataConnector(ModelData* target, const DataAccessor* source)
    : DataConnector(target, source, false)
{
}

// directRead is asked once, here, so the words it names must stay valid and in place as long as
// the connector is used.
DataConnector::DataConnector(ModelData* target, const DataAccessor* source, bool skipNaN)
    : mTarget(target), mSource(source), mDirect(source != nullptr ? source->directRead() : DirectRead()),
      mFloatTarget(target != nullptr ? plainFloatWordOf(target) : nullptr), mSkipNaN(skipNaN)
{
}

DataConnector::DataConnector(DataConnector&& other) noexcept
    : mTarget(other.mTarget), mSource(other.mSource), mDirect(other.mDirect), mFloatTarget(other.mFloatTarget),
      mSkipNaN(other.mSkipNaN)
{
    // Without this both connectors would delete the same source; the emptied one also returns
    // early from update().
    other.mSource = nullptr;
}

DataConnector::~DataConnector()
{
    delete mSource;
}

void DataConnector::update()
{
    if (mSource == nullptr || mTarget == nullptr)
        return;
    float v = 0.0f;
    if (mDirect.value != nullptr)
        v = readDirect(mDirect);
    else
        mSource->get(v);
    // Tested before either store, so the direct word and set() both respect the skip.
    if (mSkipNaN && std::isnan(v))
        return;
    if (mFloatTarget != nullptr)
        *mFloatTarget = v;
    else
        mTarget->set(v);
}

} // namespace model
} // namespace com_zir
