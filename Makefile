# Thin wrapper around CMake and CTest. `make test` and `make run` set up
# everything they need on a fresh Debian machine.
BUILD_DIR ?= build
ARMHF_BUILD_DIR ?= build-armhf
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build test run bench check-armhf clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@scripts/test.sh $(BUILD_DIR) $(JOBS)

run: build
	@scripts/run.sh $(BUILD_DIR)

bench: build
	@scripts/bench.sh $(BUILD_DIR)

# The tests built for 32-bit ARM and run under qemu-arm.
check-armhf:
	@scripts/check-armhf.sh $(ARMHF_BUILD_DIR) $(JOBS)

clean:
	@rm -rf $(BUILD_DIR) $(ARMHF_BUILD_DIR)
