// The model-to-model accessor and the connector's one copy step.
#include "DataConnector.h"

#include "ModelData.h"

#include <cmath>

namespace com_zir {
namespace model {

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

DataConnector::DataConnector(ModelData* target, const DataAccessor* source)
    : mTarget(target), mSource(source), mSkipNaN(false)
{
}

DataConnector::DataConnector(ModelData* target, const DataAccessor* source, bool skipNaN)
    : mTarget(target), mSource(source), mSkipNaN(skipNaN)
{
}

DataConnector::DataConnector(DataConnector&& other) noexcept
    : mTarget(other.mTarget), mSource(other.mSource), mSkipNaN(other.mSkipNaN)
{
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
    mSource->get(v);
    if (mSkipNaN && std::isnan(v))
        return;
    mTarget->set(v);
}

} // namespace model
} // namespace com_zir
