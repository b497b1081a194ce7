// Accessors that read a model input's value from the patient: a variable
// of the live data block, read with the rule of external inputs (a model
// output reaches another model only while it is held from outside; else it
// reads NaN, no value) or unconditionally (the published value of another
// model), and the concentration of an administered drug, which reads 0
// while the drug is not there. They run on the model thread and take no
// lock on the live block, which other threads write value by value.
#pragma once

#include "DataConnector.h"
#include "drug.h"
#include "patient.h"

#include <string>

namespace com_zir {
namespace model {

typedef ::VESODrugConcentrationType DrugConcentrationType;

class ExternalDataAccessor : public DataAccessor {
public:
    // index must lie within 0 .. 1270.
    ExternalDataAccessor(patient* p, int index) : mPatient(p), mIndex(index) {}

    void get(float& out) const override;
    void get(int& out) const override;
    void get(bool& out) const override;
    void get(unsigned int& out) const override;
    DirectRead directRead() const override;

protected:
    float liveValue() const;

    patient* mPatient;
    int mIndex;
};

// The live value whatever its flag.
class CompatibilityModelDataAccessor : public ExternalDataAccessor {
public:
    CompatibilityModelDataAccessor(patient* p, int index) : ExternalDataAccessor(p, index) {}

    using ExternalDataAccessor::get; // the integer reads convert this class's float read
    void get(float& out) const override;
    DirectRead directRead() const override;
};

class DrugDataAccessor : public DataAccessor {
public:
    DrugDataAccessor(patient* p, const std::string& drugName, DrugConcentrationType type)
        : mPatient(p), mDrugName(drugName), mType(type)
    {
    }

    void get(float& out) const override;
    void get(int& out) const override;
    void get(bool& out) const override;
    void get(unsigned int& out) const override;

private:
    patient* mPatient;
    std::string mDrugName;
    DrugConcentrationType mType;
};

} // namespace model
} // namespace com_zir
