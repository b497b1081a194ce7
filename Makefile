# Thin wrapper around CMake and CTest. `make test` and `make run` set up
# everything they need on a fresh Debian machine.
BUILD_DIR ?= build
ARMHF_BUILD_DIR ?= build-armhf
ASAN_BUILD_DIR ?= build-asan
TSAN_BUILD_DIR ?= build-tsan
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
SOAK_SECONDS ?= 120
SOAK_CLIENTS ?= 32
TSAN_PROGRAMS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The address `make run`'s server takes hardware boards on: its own machine
# only, unless a manikin's board is attached (RHMIP=0.0.0.0 for every
# address, or the address of the board's network).
RHMIP ?= 127.0.0.1

.PHONY: all deps configure build test test-long run bench bench-server soak check-armhf check-sanitize check-tsan fuzz fuzz-corpus clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null

# Configures and builds; one line of output, the build's own in
# $(BUILD_DIR)/build.log (scripts/build.sh).
build: deps
	@scripts/build.sh $(BUILD_DIR) $(JOBS)

# Every test but those labelled "long" (the ones that take their real
# minutes: a ten-minute client run, the flows' full ageing); test-long runs
# those.
test: build
	@scripts/test.sh $(BUILD_DIR) $(JOBS) -LE long

test-long: build
	@scripts/test.sh $(BUILD_DIR) $(JOBS) -L long

run: build
	@PELORIN_RHMIP=$(RHMIP) scripts/run.sh $(BUILD_DIR)

bench: build
	@scripts/bench.sh $(BUILD_DIR)

# The benchmarks of the real server (its fan-out to clients, its request
# round trip), each in a private network namespace against a throwaway
# cluster.
bench-server: build
	@scripts/bench.sh $(BUILD_DIR) server

# A real server under a steady load (SOAK_CLIENTS clients, a board, a log
# subscriber) for SOAK_SECONDS; fails when a client misses too many
# periods, the server's memory grows past its bound or it writes an ERROR
# record.
soak: build
	@scripts/soak.sh $(BUILD_DIR) $(SOAK_SECONDS) $(SOAK_CLIENTS)

# The tests built for 32-bit ARM and run under qemu-arm.
check-armhf:
	@scripts/check-armhf.sh $(ARMHF_BUILD_DIR) $(JOBS)

# Every test with AddressSanitizer and UndefinedBehaviorSanitizer (but the
# "sweep" of the models through every variable's extremes); the threaded
# tests with ThreadSanitizer.
check-sanitize:
	@scripts/check-sanitize.sh address $(ASAN_BUILD_DIR) $(JOBS)

# TSAN_PROGRAMS="a_tests b_tests" runs only those programs' tests.
check-tsan:
	@TSAN_PROGRAMS="$(TSAN_PROGRAMS)" scripts/check-sanitize.sh thread $(TSAN_BUILD_DIR) $(JOBS)

# Each libFuzzer target of fuzz/ for FUZZ_SECONDS; fuzz-corpus writes their
# seed corpora anew.
fuzz:
	@scripts/fuzz.sh run $(FUZZ_BUILD_DIR) $(JOBS) $(FUZZ_SECONDS)

fuzz-corpus:
	@scripts/fuzz.sh corpus $(FUZZ_BUILD_DIR) $(JOBS)

clean:
	@rm -rf $(BUILD_DIR) $(ARMHF_BUILD_DIR) $(ASAN_BUILD_DIR) $(TSAN_BUILD_DIR) $(FUZZ_BUILD_DIR)
