// The source and the copy of a model input: a DataAccessor reads one value
// from somewhere (another model's item here; patient variables and drug
// concentrations in PatientDataAccessor.h), and a DataConnector copies it
// into a model's item before or after the model computes. Values always
// travel as float; a connector that skips NaN leaves its target untouched
// when the source holds no value. A model keeps its connectors by value in
// one array per phase, so that a tick reads them from contiguous memory;
// where an accessor's float read is one word of memory, the connector reads
// that word itself rather than calling the accessor, and where the target
// is a plain float item it stores into the item's word itself.
#pragma once

#include <cstdint>

namespace com_zir {
namespace model {

class ModelData;

// A float read that is one word: the value word, read with relaxed order,
// and, when flag is set, the flag word read before it with acquire order;
// a flag other than admit makes the read NaN. A null value: no such read.
struct DirectRead {
    const float* value = nullptr;
    const int32_t* flag = nullptr;
    int32_t admit = 0;
};

class DataAccessor {
public:
    virtual ~DataAccessor() {}
    virtual void get(float& out) const = 0;
    virtual void get(int& out) const = 0;
    virtual void get(bool& out) const = 0;
    virtual void get(unsigned int& out) const = 0;
    // What get(float&) reads, when it reads one word the same at every
    // call; an accessor that overrides get(float&) overrides this with it.
    virtual DirectRead directRead() const { return DirectRead(); }
};

// A direct link to another model's item; the item is not owned.
class ModelDataAccessor : public DataAccessor {
public:
    explicit ModelDataAccessor(const ModelData* source) : mSource(source) {}

    void get(float& out) const override;
    void get(int& out) const override;
    void get(bool& out) const override;
    void get(unsigned int& out) const override;

private:
    const ModelData* mSource;
};

class DataConnector {
public:
    // The connector owns source from here on and deletes it.
    DataConnector(ModelData* target, const DataAccessor* source);
    DataConnector(ModelData* target, const DataAccessor* source, bool skipNaN);
    ~DataConnector();

    // A move hands the source over, so that an array of connectors may grow.
    DataConnector(DataConnector&& other) noexcept;
    DataConnector(const DataConnector&) = delete;
    DataConnector& operator=(const DataConnector&) = delete;
    DataConnector& operator=(DataConnector&&) = delete;

    void update();

private:
    ModelData* mTarget;
    const DataAccessor* mSource;
    DirectRead mDirect; // taken from the source when the connector is made
    float* mFloatTarget; // the target's word when it is a plain float item (plainFloatWordOf)
    bool mSkipNaN;
};

} // namespace model
} // namespace com_zir
