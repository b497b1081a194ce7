// The byte message in which the client library builds and reads every frame
// payload: a growable byte sequence with a type that decides how the
// connection protocol frames it. Every multi-byte value goes in and comes
// out big-endian; reads outside the message give 0, writes outside it do
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace com_zir {

class RawMessage : public std::vector<unsigned char> {
public:
    enum Type : int32_t { UNKNOWN = 0, DATA = 1, FLOW_CONTROL = 2 };

    explicit RawMessage(Type type = UNKNOWN) : mType(type) {}
    RawMessage(const unsigned char* bytes, size_t length, Type type);
    virtual ~RawMessage() = default;

    Type getType() const { return mType; }

    void write(const void* bytes, size_t length);
    void write(int value);
    void write(unsigned int value);
    void write(float value);
    void write(unsigned char value);
    void writeAt(size_t offset, unsigned int value);
    void writeAt(size_t offset, unsigned char value);

    uint8_t getProtocol() const;
    uint8_t getSubprotocol() const;
    uint16_t getWord(size_t offset) const;
    uint32_t getDoubleWord(size_t offset) const;
    int32_t getInt(size_t offset) const;
    float getFloat(size_t offset) const;

    // Every byte as "0x%02x ", four to a line.
    void show() const;

private:
    bool holds(size_t offset, size_t length) const { return offset <= size() && size() - offset >= length; }

    Type mType;
};

} // namespace com_zir
