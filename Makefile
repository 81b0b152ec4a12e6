# Entry points: `make test` (install, build, test, sanitizer run),
# `make demo`, `make bench`, `make fuzz`.

BUILD       ?= build
ASAN_BUILD  ?= build-asan
FUZZ_BUILD  ?= build-fuzz
BENCH_BUILD ?= build-bench
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
FUZZ_SECONDS ?= 600
SMOKE_SECONDS ?= 20

.PHONY: all deps build test unit-test asan-test fuzz-smoke demo bench fuzz clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

unit-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARN_SANITIZE=ON

# The interpreter keeps some allocations until exit; only those are suppressed.
asan-test: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L unit

fuzz-smoke:
	@if [ -f fuzz/CMakeLists.txt ]; then FUZZ_SEED=1 $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(SMOKE_SECONDS); fi

test: unit-test asan-test fuzz-smoke

fuzz: deps
	@if [ ! -f fuzz/CMakeLists.txt ]; then echo "no fuzz targets yet"; exit 0; fi; \
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DQUARN_FUZZ=ON && \
	cmake --build $(FUZZ_BUILD) -j $(JOBS) && \
	scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The benchmark's anchors and instruments: xmlrpc-c, callgrind, strace.
bench:
	@scripts/install-deps.sh libxmlrpc-core-c3-dev valgrind strace
	@if [ ! -f bench/CMakeLists.txt ]; then echo "no benchmarks yet"; exit 0; fi; \
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_BENCH=ON && \
	cmake --build $(BENCH_BUILD) -j $(JOBS) && \
	scripts/run-benchmarks.sh $(BENCH_BUILD) $(BENCH_ARGS)

demo: build
	@if [ -x scripts/demo.sh ]; then QUARN_BIN_DIR=$(BUILD)/bin scripts/demo.sh; \
	else echo "make demo: the demo is not built yet: the bridge still lacks its IDE connection."; \
	     echo "make demo: run 'make test' to build and check what exists so far."; exit 2; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
