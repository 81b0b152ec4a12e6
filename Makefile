# Entry points:
#   make          build into build/ (RelWithDebInfo)
#   make check    the quick loop: build, then every test of that build
#   make test     the full run: a sanitizer build running every test, the
#                 tests that run out of descriptors on the plain build, and
#                 a short run of each fuzz target
#   make demo     the tour of the bridge against the stand-in IDE
#   make install  install under PREFIX (default /usr/local), DESTDIR honoured
#   make format   lay out the C++ sources by .clang-format
#   make bench, make fuzz
# Each target first installs the Debian packages it needs when they are
# missing (scripts/install-deps.sh).

BUILD       ?= build
ASAN_BUILD  ?= build-asan
FUZZ_BUILD  ?= build-fuzz
BENCH_BUILD ?= build-bench
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX      ?= /usr/local
FUZZ_SECONDS ?= 600
SMOKE_SECONDS ?= 20

# The interpreter keeps some allocations until exit; only those are
# suppressed. The variables reach every program the tests start.
SANITIZER_ENV = \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps build check test asan-test descriptor-test fuzz-smoke format demo install bench fuzz clean

all: build

deps:
	@scripts/install-deps.sh build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The unit tests, the program and the bridge end to end, quarn.el, the
# stand-in IDE, the demo tour and the installed tree, all on one build.
check:
	@scripts/install-deps.sh build test
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARN_SANITIZE=ON

# Every test of `make check`, on a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer: the end-to-end tests run the sanitized bridge.
asan-test: $(ASAN_BUILD)/build.ninja
	@scripts/install-deps.sh build test
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# A process out of descriptors leaves the sanitizers' runtime without the
# pipe it checks types through: the tests that run the server or the bridge
# out of descriptors skip themselves there and run here, on the plain build.
descriptor-test: deps $(BUILD)/build.ninja
	@scripts/install-deps.sh test
	cmake --build $(BUILD) -j $(JOBS) --target quarnemacs net_http_tests
	cd $(BUILD) && ctest --output-on-failure -R 'OutOfDescriptors'

fuzz-smoke:
	@FUZZ_SEED=1 $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(SMOKE_SECONDS)

test: asan-test descriptor-test fuzz-smoke

# A fuzz build holds only the fuzz targets and the libraries they link.
fuzz:
	@scripts/install-deps.sh build fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DQUARN_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The benchmark's anchors and instruments: xmlrpc-c, callgrind, strace.
bench:
	@scripts/install-deps.sh build bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	scripts/run-benchmarks.sh $(BENCH_BUILD) $(BENCH_ARGS)

demo:
	@scripts/install-deps.sh build demo
	@$(MAKE) --no-print-directory build
	QUARN_BIN_DIR=$(BUILD)/bin scripts/demo.sh

# Emacs byte-compiles quarn.el: configuring again lets the build find it
# when this target has just installed it.
install:
	@scripts/install-deps.sh build install
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

format:
	@scripts/install-deps.sh clang-format
	scripts/format.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
