// RawMessage: big-endian appends, overwrites and reads (see RawMessage.h).
#include "RawMessage.h"

#include <cstdio>
#include <cstring>

namespace com_zir {

RawMessage::RawMessage(const unsigned char* bytes, size_t length, Type type) : mType(type)
{
    // Going through write means that a null pointer or a length of 0 gives an empty message that
    // still has its type.
    write(bytes, length);
}

void RawMessage::write(const void* bytes, size_t length)
{
    if (length == 0 || bytes == nullptr)
        return;
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    insert(end(), b, b + length);
}

void RawMessage::write(unsigned int value)
{
    // Shifting takes the bytes from the value and not from memory, so the host's byte order plays
    // no part: 0x01020304 is appended as 01 02 03 04.
    const unsigned char b[4] = {(unsigned char)(value >> 24), (unsigned char)(value >> 16),
                                (unsigned char)(value >> 8), (unsigned char)value};
    write(b, sizeof(b));
}

void RawMessage::write(int value)
{
    write((unsigned int)value);
}

void RawMessage::write(float value)
{
    uint32_t bits;
    // The float's bit pattern is copied, not converted to an integer: 1.0f goes out as 3F 80 00
    // 00.
    std::memcpy(&bits, &value, sizeof(bits));
    write((unsigned int)bits);
}

void RawMessage::write(unsigned char value)
{
    push_back(value);
}

void RawMessage::writeAt(size_t offset, unsigned int value)
{
    // The four bytes must lie wholly inside the message, or none is changed: in a message of 12
    // bytes, offset 8 is the last that works.
    if (!holds(offset, 4))
        return;
    unsigned char* b = data() + offset;
    b[0] = (unsigned char)(value >> 24);
    b[1] = (unsigned char)(value >> 16);
    b[2] = (unsigned char)(value >> 8);
    b[3] = (unsigned char)value;
}

void RawMessage::writeAt(size_t offset, unsigned char value)
{
    if (offset < size())
        (*this)[offset] = value;
}

uint8_t RawMessage::getProtocol() const
{
    return empty() ? 0 : (*this)[0];
}

uint8_t RawMessage::getSubprotocol() const
{
    return size() < 2 ? 0 : (*this)[1];
}

uint16_t RawMessage::getWord(size_t offset) const
{
    if (!holds(offset, 2))
        return 0;
    return (uint16_t)(((*this)[offset] << 8) | (*this)[offset + 1]);
}

uint32_t RawMessage::getDoubleWord(size_t offset) const
{
    if (!holds(offset, 4))
        return 0;
    const unsigned char* b = data() + offset;
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a first byte of
    // 0x80 or more would be shifted into the sign bit.
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | (uint32_t)b[3];
}

int32_t RawMessage::getInt(size_t offset) const
{
    return (int32_t)getDoubleWord(offset);
}

float RawMessage::getFloat(size_t offset) const
{
    const uint32_t bits = getDoubleWord(offset);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void RawMessage::show() const
{
    for (size_t i = 0; i < size(); i++) {
        std::printf("0x%02x ", (unsigned int)(*this)[i]);
        if (i % 4 == 3)
            std::printf("\n");
    }
    std::fflush(stdout);
}

} // namespace com_zir
