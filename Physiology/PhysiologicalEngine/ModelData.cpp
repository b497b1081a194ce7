// Conversions and text forms of the model variables. The three value types
// share one template; each operation picks its rule with `if constexpr`, so
// the table of conversions reads in one place per operation. A real number
// becomes an integer through vesoSaturate, the target's saturating
// truncation; the truth of a real number is taken after that truncation,
// so 0.9 is false.
#include "ModelData.h"

#include "VESOSaturate.h"
#include "ModelDataGroup.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>
#include <type_traits>
#include <typeinfo>

namespace com_zir {
namespace model {

// The id is set before registration because the group refuses an item without one. This runs
// before the derived class initialises its value, so registration may use only the address and the
// id.
ModelData::ModelData(ModelDataGroup* group, const char* id) : mId(id)
{
    if (group != nullptr)
        group->registerData(this);
}

ModelData::ModelData() : mId(nullptr) {}

ModelData::~ModelData() {}

// False has two meanings: the item already had an id, or group is null. In the second case the id
// is stored all the same, so a later call with a real group also returns false.
bool ModelData::registerData(ModelDataGroup* group, const char* id)
{
    if (mId != nullptr)
        return false;
    mId = id;
    if (group == nullptr)
        return false;
    group->registerData(this);
    return true;
}

float* plainFloatWordOf(ModelData* item)
{
    auto* f = dynamic_cast<ModelDataType<float>*>(item);
    // The exact type test excludes derived classes, which could override get or set and would be
    // bypassed by direct access. The cast yields null for a null item, so typeid never
    // dereferences one.
    return f != nullptr && typeid(*item) == typeid(ModelDataType<float>) ? &f->value : nullptr;
}

std::ostream& operator<<(std::ostream& os, const ModelData& item)
{
    item.serialize(os);
    return os;
}

template <typename T>
ModelDataType<T>& ModelDataType<T>::operator=(const ModelData& other)
{
    // The type of value picks the get overload, so the source item does the conversion: an int
    // item assigned from a float item holding 2.9 receives 2.
    if (&other != this)
        other.get(value);
    return *this;
}

template <typename T>
void ModelDataType<T>::get(float& out) const
{
    if constexpr (std::is_same_v<T, bool>)
        out = value ? 1.0f : 0.0f;
    else
        out = (float)value;
}

template <typename T>
void ModelDataType<T>::get(double& out) const
{
    if constexpr (std::is_same_v<T, bool>)
        out = value ? 1.0 : 0.0;
    else
        out = (double)value;
}

template <typename T>
void ModelDataType<T>::get(int& out) const
{
    // A plain cast of an out-of-range float would be undefined; -2.7 becomes -2.
    if constexpr (std::is_same_v<T, float>)
        out = vesoSaturate<int>(value);
    else
        out = (int)value;
}

template <typename T>
void ModelDataType<T>::get(unsigned int& out) const
{
    if constexpr (std::is_same_v<T, float>)
        out = vesoSaturate<unsigned int>(value);
    else
        out = (unsigned int)value; // an int keeps its 32 bits; a bool is 0 or 1
}

template <typename T>
void ModelDataType<T>::get(bool& out) const
{
    if constexpr (std::is_same_v<T, float>)
        out = vesoSaturate<int>(value) != 0;
    else
        out = value != 0;
}

namespace {

// v starts uninitialised, which relies on the item's get assigning its argument on every path. The
// call is virtual, so a derived class that overrides get also changes the matching getAs result.
template <typename R>
R readAs(const ModelData& item)
{
    R v;
    item.get(v);
    return v;
}

} // namespace

template <typename T>
float ModelDataType<T>::getAsFloat() const { return readAs<float>(*this); }

template <typename T>
double ModelDataType<T>::getAsDouble() const { return readAs<double>(*this); }

template <typename T>
int ModelDataType<T>::getAsInt() const { return readAs<int>(*this); }

template <typename T>
bool ModelDataType<T>::getAsBoolean() const { return readAs<bool>(*this); }

template <typename T>
unsigned int ModelDataType<T>::getAsUnsignedInt() const { return readAs<unsigned int>(*this); }

template <typename T>
std::string ModelDataType<T>::getAsString() const
{
    // A fresh stream gives default formatting whatever the caller's stream uses: six significant
    // digits, so 0.1234567 reads 0.123457, and a bool reads 0 or 1. Saving goes through serialize
    // instead, where the caller sets the precision.
    std::ostringstream ss;
    if constexpr (std::is_same_v<T, float>)
        ss << (double)value;
    else
        ss << value;
    return ss.str();
}

template <typename T>
void ModelDataType<T>::get(std::string& out) const
{
    out = getAsString();
}

// Widening to double is exact, so the double overload can hold the rule for both.
template <typename T>
void ModelDataType<T>::set(float v)
{
    set((double)v);
}

template <typename T>
void ModelDataType<T>::set(double v)
{
    if constexpr (std::is_same_v<T, float>)
        value = (float)v;
    else if constexpr (std::is_same_v<T, int>)
        value = vesoSaturate<int>(v);
    else
        value = vesoSaturate<int>(v) != 0;
}

template <typename T>
void ModelDataType<T>::set(int v)
{
    // Storing into a float item rounds beyond 24 bits: 16777217 becomes 16777216.
    if constexpr (std::is_same_v<T, bool>)
        value = v != 0;
    else
        value = (T)v;
}

template <typename T>
void ModelDataType<T>::set(unsigned int v)
{
    if constexpr (std::is_same_v<T, bool>)
        value = v != 0;
    else
        value = (T)v; // to int: the same 32 bits
}

template <typename T>
void ModelDataType<T>::set(bool v)
{
    if constexpr (std::is_same_v<T, bool>)
        value = v;
    else
        value = v ? (T)1 : (T)0;
}

// strtol's long is 32 bits on the target, where it saturates at the int
// bounds; clamping gives the same result where long is wider.
static int parseInt(const std::string& text)
{
    // Parsing stops at the first character that doesn't fit: "12.7" gives 12, and text without a
    // leading number gives 0.
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < INT_MIN)
        return INT_MIN;
    if (v > INT_MAX)
        return INT_MAX;
    return (int)v;
}

template <typename T>
void ModelDataType<T>::set(const std::string& text)
{
    if constexpr (std::is_same_v<T, float>) {
        if (text == "nan")
            value = NAN;
        else
            value = (float)std::strtod(text.c_str(), nullptr);
    } else if constexpr (std::is_same_v<T, int>) {
        value = parseInt(text);
    } else {
        // Only a nonzero number is true, which matches the 0 or 1 a bool is written as; the word
        // "true" parses as 0 and gives false.
        value = parseInt(text) != 0;
    }
}

template <typename T>
void ModelDataType<T>::serialize(std::ostream& os) const
{
    if constexpr (std::is_same_v<T, float>) {
        // Libraries differ in how they print NaN, some with a sign, so the text is fixed here to
        // the one set(const std::string&) compares with.
        if (std::isnan(value))
            os << "nan";
        else
            os << (double)value;
    } else {
        os << value;
    }
}

// Text that isn't a number stores 0 and sets the stream's fail state, so the caller has to check
// the stream.
template <typename T>
ModelDataType<T>& ModelDataType<T>::operator>>(std::istream& is)
{
    is >> value;
    return *this;
}

template <typename T>
ModelDataType<T>& ModelDataType<T>::operator<<(std::ostream& os)
{
    os << value;
    return *this;
}

// The member templates are defined only in this file and the header declares these instances
// extern, so other files link against the ones made here. A further value type needs both lines,
// and a look at each final else branch, which is written with int or bool in mind.
template class ModelDataType<float>;
template class ModelDataType<int>;
template class ModelDataType<bool>;

} // namespace model
} // namespace com_zir
