// A model variable: a named value that a model owns as a member of one of
// its data groups. ModelData is the typed-neutral interface through which
// the engine, the connectors and the JSON form read and write any variable;
// ModelDataType<T> holds the value as a float, an int or a bool and converts
// between the three. The id is a string the model owns (a literal): it is
// never copied. A float that is NaN means "not set".
#pragma once

#include <iosfwd>
#include <string>

namespace com_zir {
namespace model {

class ModelDataGroup;

class ModelData {
public:
    ModelData(ModelDataGroup* group, const char* id);
    ModelData();
    virtual ~ModelData();

    // Items are registered by address in their group; a copy would be an
    // unregistered twin with the same id.
    ModelData(const ModelData&) = delete;

    const char* getId() const { return mId; }

    // Copies the other item's value converted to this item's type.
    virtual ModelData& operator=(const ModelData& other) = 0;

    virtual void get(float& out) const = 0;
    virtual void get(double& out) const = 0;
    virtual void get(int& out) const = 0;
    virtual void get(bool& out) const = 0;
    virtual void get(unsigned int& out) const = 0;

    virtual float getAsFloat() const = 0;
    virtual double getAsDouble() const = 0;
    virtual int getAsInt() const = 0;
    virtual bool getAsBoolean() const = 0;
    virtual unsigned int getAsUnsignedInt() const = 0;

    virtual std::string getAsString() const = 0;

    virtual void set(float v) = 0;
    virtual void set(double v) = 0;
    virtual void set(int v) = 0;
    virtual void set(bool v) = 0;
    virtual void set(unsigned int v) = 0;

    virtual void get(std::string& out) const = 0;
    virtual void set(const std::string& text) = 0;
    // A string literal would otherwise convert to bool and pick set(bool).
    void set(const char* text) = delete;

    // The stored text form: NaN as "nan", anything else in the stream's
    // current formatting.
    virtual void serialize(std::ostream& os) const = 0;

    // An item that already has an id is left alone (false); otherwise the id
    // is stored and the item registered in group, when there is one.
    bool registerData(ModelDataGroup* group, const char* id);

private:
    const char* mId;
};

std::ostream& operator<<(std::ostream& os, const ModelData& item);

template <typename T>
class ModelDataType : public ModelData {
public:
    ModelDataType(ModelDataGroup* group, const char* id) : ModelData(group, id), value() {}
    ModelDataType(ModelDataGroup* group, const char* id, T initial) : ModelData(group, id), value(initial) {}
    ModelDataType() : ModelData(), value() {}

    ModelDataType& operator=(const ModelData& other) override;
    ModelDataType& operator=(const ModelDataType& other) { return operator=((const ModelData&)other); }

    void get(float& out) const override;
    void get(double& out) const override;
    void get(int& out) const override;
    void get(bool& out) const override;
    void get(unsigned int& out) const override;

    float getAsFloat() const override;
    double getAsDouble() const override;
    int getAsInt() const override;
    bool getAsBoolean() const override;
    unsigned int getAsUnsignedInt() const override;

    std::string getAsString() const override;

    void set(float v) override;
    void set(double v) override;
    void set(int v) override;
    void set(bool v) override;
    void set(unsigned int v) override;

    void get(std::string& out) const override;
    void set(const std::string& text) override;
    void set(const char* text) = delete;

    void serialize(std::ostream& os) const override;

    // Plain stream extraction and insertion of the value, with no NaN rule.
    virtual ModelDataType& operator>>(std::istream& is);
    virtual ModelDataType& operator<<(std::ostream& os);

    T value;
};

// The value word of an item that is a float item and nothing more derived,
// whose get(float&) and set(float) are a plain read and a plain store of
// that word; null for any other item. The tick's connectors and
// publications read and write such words directly.
float* plainFloatWordOf(ModelData* item);

extern template class ModelDataType<float>;
extern template class ModelDataType<int>;
extern template class ModelDataType<bool>;

} // namespace model
} // namespace com_zir
