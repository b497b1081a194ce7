// Reads of the live block and of drug concentrations for model inputs. The
// integer, unsigned and boolean reads take the float read and truncate it
// with the target's saturating conversion, so NaN reads as 0 and 0.9 as
// false.
#include "PatientDataAccessor.h"

#include "DataBlockAccess.h"
#include "PatientDrugLookup.h"
#include "VESOSaturate.h"

#include <atomic>
#include <cmath>

namespace com_zir {
namespace model {

namespace {

// Indices 1 .. 331 (331 included) are read as model outputs.
constexpr int LAST_HELD_ONLY_INDEX = 331;

int readInt(const DataAccessor& a)
{
    float v = 0.0f;
    a.get(v);
    return vesoSaturate<int>(v);
}

unsigned int readUnsigned(const DataAccessor& a)
{
    float v = 0.0f;
    a.get(v);
    return vesoSaturate<unsigned int>(v);
}

bool validIndex(const patient* p, int index)
{
    return p != nullptr && index >= 0 && index <= VESO_DATABLOCK_MAXINDEX;
}

} // namespace

float ExternalDataAccessor::liveValue() const
{
    return loadBlockValue(&mPatient->live, mIndex);
}

void ExternalDataAccessor::get(float& out) const
{
    out = 0.0f;
    if (!validIndex(mPatient, mIndex))
        return;
    if (mIndex >= 1 && mIndex <= LAST_HELD_ONLY_INDEX) {
        // The flag is stored after its value with release order, so a held
        // flag seen here comes with the value that was held.
        vesodatablockindicator* indicator = mPatient->live.indicator;
        int32_t flag = indicator != nullptr
                           ? blockFlagOf(indicator, mIndex).load(std::memory_order_acquire)
                           : VESO_FLAG_MODEL;
        out = flag == VESO_FLAG_HELD ? liveValue() : NAN;
        return;
    }
    out = liveValue();
}

// get(float&) above as one word: a variable of 1 .. 331 admitted by its
// held flag, any other variable as it is. Without indicator get reads NaN
// and an index outside the block 0: neither is a word of memory.
DirectRead ExternalDataAccessor::directRead() const
{
    DirectRead d;
    if (!validIndex(mPatient, mIndex))
        return d;
    if (mIndex >= 1 && mIndex <= LAST_HELD_ONLY_INDEX) {
        if (mPatient->live.indicator == nullptr)
            return d;
        d.flag = &mPatient->live.indicator->flag[mIndex];
        d.admit = VESO_FLAG_HELD;
    }
    d.value = &mPatient->live.value[mIndex];
    return d;
}

void ExternalDataAccessor::get(int& out) const { out = readInt(*this); }

void ExternalDataAccessor::get(bool& out) const { out = readInt(*this) != 0; }

void ExternalDataAccessor::get(unsigned int& out) const { out = readUnsigned(*this); }

void CompatibilityModelDataAccessor::get(float& out) const
{
    out = validIndex(mPatient, mIndex) ? liveValue() : 0.0f;
}

DirectRead CompatibilityModelDataAccessor::directRead() const
{
    DirectRead d;
    if (validIndex(mPatient, mIndex))
        d.value = &mPatient->live.value[mIndex];
    return d;
}

void DrugDataAccessor::get(float& out) const
{
    out = 0.0f;
    if (getPatientModelDrugConcentration(mPatient, mDrugName.c_str(), mType, &out) == -1)
        out = 0.0f;
}

void DrugDataAccessor::get(int& out) const { out = readInt(*this); }

void DrugDataAccessor::get(bool& out) const { out = readInt(*this) != 0; }

void DrugDataAccessor::get(unsigned int& out) const { out = readUnsigned(*this); }

} // namespace model
} // namespace com_zir
