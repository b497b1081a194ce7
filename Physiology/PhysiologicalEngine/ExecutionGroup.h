// Execution groups decide in which 12 ms engine ticks their models compute.
// The engine asks isReady() before a tick's models run and calls tick() on
// every group once after they ran. A fixed group is ready every so many
// milliseconds; a variable group once per period read from a value (a
// heart or breath period in seconds), carrying the residue of each period
// into the next so that the average interval equals the period.
#pragma once

namespace com_zir {
namespace model {

class ModelData;

class ModelExecutionGroup {
public:
    explicit ModelExecutionGroup(unsigned int uid) : mUid(uid) {}
    virtual ~ModelExecutionGroup() {}

    virtual void tick() = 0;
    virtual bool isReady() const = 0;

    unsigned int getUid() const { return mUid; }

private:
    unsigned int mUid;
};

class FixedExecutionGroup : public ModelExecutionGroup {
public:
    FixedExecutionGroup(unsigned int uid, unsigned int periodMs);

    void tick() override;
    bool isReady() const override;

private:
    unsigned int mPeriod;    // ms
    unsigned int mCountdown; // ticks still to wait
};

// Period in seconds from a model item (not owned).
class VariableExecutionGroup : public ModelExecutionGroup {
public:
    VariableExecutionGroup(unsigned int uid, const ModelData* period);

    void tick() override;
    bool isReady() const override;

private:
    const ModelData* mPeriod;
    float mRemaining; // ms until ready
    bool mReady;
};

// Period in seconds from a float of the patient's live data block, which
// other threads may write while the model thread reads it.
class CompatibleVariableExecutionGroup : public ModelExecutionGroup {
public:
    CompatibleVariableExecutionGroup(unsigned int uid, const float* period);

    void tick() override;
    bool isReady() const override;

private:
    const float* mPeriod;
    float mRemaining; // ms until ready
    bool mReady;
};

} // namespace model
} // namespace com_zir
