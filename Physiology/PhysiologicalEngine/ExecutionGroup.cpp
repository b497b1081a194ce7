// Readiness rules of the execution groups, on the engine's constant 12 ms
// tick. A period that is negative, NaN or infinite makes a variable group
// run every tick: NaN in particular would otherwise stick in the remaining
// time and stop the group for good, and an outside write can put one into
// the patient value the period is read from.
#include "ExecutionGroup.h"

#include "ModelData.h"

#include <atomic>
#include <cmath>

namespace com_zir {
namespace model {

namespace {

constexpr unsigned int TICK_MS = 12;
constexpr float TICK_MS_F = 12.0f;

// One step of the variable rule, shared by both variable groups.
void advanceVariable(float periodSeconds, float& remaining, bool& ready)
{
    if (ready) {
        if (!std::isfinite(periodSeconds) || periodSeconds < 0.0f) {
            remaining = -TICK_MS_F;
            return;
        }
        remaining = remaining + periodSeconds * 1000.0f - TICK_MS_F;
    } else {
        remaining = remaining - TICK_MS_F;
    }
    ready = remaining <= 0.0f;
}

} // namespace

FixedExecutionGroup::FixedExecutionGroup(unsigned int uid, unsigned int periodMs)
    : ModelExecutionGroup(uid), mPeriod(periodMs), mCountdown(0)
{
}

void FixedExecutionGroup::tick()
{
    if (mCountdown != 0)
        mCountdown--;
    else
        mCountdown = mPeriod <= TICK_MS ? 0 : mPeriod / TICK_MS - 1;
}

bool FixedExecutionGroup::isReady() const { return mCountdown == 0; }

VariableExecutionGroup::VariableExecutionGroup(unsigned int uid, const ModelData* period)
    : ModelExecutionGroup(uid), mPeriod(period), mRemaining(-TICK_MS_F), mReady(true)
{
}

void VariableExecutionGroup::tick()
{
    if (mPeriod == nullptr)
        return;
    float p = 0.0f;
    mPeriod->get(p);
    advanceVariable(p, mRemaining, mReady);
}

bool VariableExecutionGroup::isReady() const { return mReady && mPeriod != nullptr; }

CompatibleVariableExecutionGroup::CompatibleVariableExecutionGroup(unsigned int uid, const float* period)
    : ModelExecutionGroup(uid), mPeriod(period), mRemaining(period != nullptr ? -TICK_MS_F : 0.0f),
      mReady(period != nullptr)
{
}

void CompatibleVariableExecutionGroup::tick()
{
    if (mPeriod == nullptr)
        return;
    float p = std::atomic_ref<float>(*const_cast<float*>(mPeriod)).load(std::memory_order_relaxed);
    advanceVariable(p, mRemaining, mReady);
}

bool CompatibleVariableExecutionGroup::isReady() const { return mReady && mPeriod != nullptr; }

} // namespace model
} // namespace com_zir
