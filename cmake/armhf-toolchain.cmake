# Cross build for the product's target, 32-bit ARM Linux with hardware
# floating point, with Debian's arm-linux-gnueabihf compiler. The armhf
# libraries are Debian's multiarch packages beside the native ones
# (scripts/install-deps.sh armhf), so the host's own root is the sysroot and
# CMAKE_LIBRARY_ARCHITECTURE points every search at lib/arm-linux-gnueabihf.
# libpq's headers differ between the architectures and its development
# package is not co-installable, so they come from the unpacked armhf
# package in PELORIN_ARMHF_LIBPQ.
#
# Tests, test discovery and the tools the tests run go through qemu-arm;
# with the multiarch libc6:armhf in place it finds the ARM loader and
# libraries at their usual paths.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)

find_program(PELORIN_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PELORIN_QEMU_ARM})

if(DEFINED ENV{PELORIN_ARMHF_LIBPQ})
  set(PELORIN_ARMHF_LIBPQ $ENV{PELORIN_ARMHF_LIBPQ})
else()
  set(PELORIN_ARMHF_LIBPQ /opt/pelorin-armhf/libpq-dev)
endif()
set(PostgreSQL_INCLUDE_DIR ${PELORIN_ARMHF_LIBPQ}/usr/include/postgresql CACHE PATH "libpq headers for armhf")
set(PostgreSQL_LIBRARY /usr/lib/arm-linux-gnueabihf/libpq.so.5 CACHE FILEPATH "libpq for armhf")
