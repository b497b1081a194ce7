// The eye and sound driver as the tests play it: the shared-memory object
// opened by name and mapped whole, read and written at the literal byte
// offsets the driver knows, never through the server's offset table.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

struct Driver {
    int fd = -1;
    struct stat st = {};
    uint8_t* base = nullptr;

    bool open()
    {
        fd = shm_open("tavrinXControlSHM", O_RDWR, 0);
        if (fd < 0 || fstat(fd, &st) != 0)
            return false;
        void* a = mmap(nullptr, (size_t)st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        base = a == MAP_FAILED ? nullptr : static_cast<uint8_t*>(a);
        return base != nullptr;
    }
    ~Driver()
    {
        if (base != nullptr)
            munmap(base, (size_t)st.st_size);
        if (fd >= 0)
            close(fd);
    }
    // Relaxed atomics, as the server's side: here the "driver" shares the
    // server's process, and its threads.
    uint32_t bits(int offset) const
    {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base + offset)).load(std::memory_order_relaxed);
    }
    uint8_t byte(int offset) const
    {
        return std::atomic_ref<uint8_t>(base[offset]).load(std::memory_order_relaxed);
    }
    float real(int offset) const { return std::bit_cast<float>(bits(offset)); }
    int32_t integer(int offset) const { return (int32_t)bits(offset); }
    void writeBits(int offset, uint32_t value)
    {
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base + offset)).store(value, std::memory_order_relaxed);
    }
    void writeReal(int offset, float value) { writeBits(offset, std::bit_cast<uint32_t>(value)); }
};
