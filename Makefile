# Entry points:
#   make          build the bridge into build/ (RelWithDebInfo)
#   make check    the quick loop: build everything, then every test of that
#                 build
#   make test     the full run: a sanitizer build running every test, the
#                 tests that run out of descriptors and the check of the
#                 bridge's layout on the plain build, and a short run of each
#                 fuzz target
#   make demo     the tour of the bridge against the stand-in IDE
#   make install  install under PREFIX (default /usr/local), DESTDIR honoured
#   make format   lay out the C++ sources by .clang-format
#   make bench, make fuzz
#   make fresh-check  make test and make demo in a fresh clone on a bare
#                 Debian 12 (a chroot; needs root, 25 minutes on 2 free cores)
# Each target first installs the Debian packages it needs when they are
# missing (scripts/install-deps.sh), before anything is configured.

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

.PHONY: all deps build check test asan-test descriptor-test fuzz-smoke format demo install bench fuzz clean fresh-check FORCE

all: build

# The sets of scripts/install-deps.sh that each goal needs. The sets of all
# the goals of a run are installed together by `deps`, which every configure
# waits for: nothing runs cmake before its packages are there.
sets.all             = build
sets.build           = build
sets.deps            = build
sets.check           = build test
sets.asan-test       = build test
sets.descriptor-test = build test
sets.test            = build test fuzz
sets.fuzz            = build fuzz
sets.bench           = build bench
sets.demo            = build demo
sets.install         = build install
sets.format          = clang-format
sets.fresh-check     = debootstrap
GOALS    := $(or $(MAKECMDGOALS),all)
DEP_SETS := $(sort $(foreach goal,$(GOALS),$(sets.$(goal))))

# The goals that run the tests configure with QUARN_REQUIRE_TEST_TOOLS: a
# program the tests run that is missing fails the configure instead of
# leaving tests out (cmake/QuarnTools.cmake).
REQUIRE_TEST_TOOLS := $(if $(filter check test descriptor-test,$(GOALS)),ON,OFF)

deps:
	@scripts/install-deps.sh $(DEP_SETS)

# The programs the configure looks for, as they are found now. The file
# changes only when one of them appeared or went, and the build folder is
# then configured again: a configure that ran without Emacs finds it once it
# is installed.
TOOLS = emacs ctags clangd clang-format man strace
%/tools.found: FORCE | deps
	@mkdir -p $(@D)
	@for tool in $(TOOLS); do echo "$$tool $$(command -v $$tool)"; done >$@.new
	@if cmp -s $@.new $@; then rm $@.new; else mv $@.new $@; fi

FORCE:

# CMake leaves build.ninja alone when it comes out the same: touched, so
# that make sees the configure done.
$(BUILD)/build.ninja: $(BUILD)/tools.found | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DQUARN_REQUIRE_TEST_TOOLS=$(REQUIRE_TEST_TOOLS)
	@touch $@

# A plain `make` and `make demo` build the bridge alone; the test programs
# are built by `make check` and `make test`.
build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target quarnemacs

# The unit tests, the program and the bridge end to end, quarn.el, the
# stand-in IDE, the demo tour and the installed tree, all on one build.
check: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja: $(ASAN_BUILD)/tools.found | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARN_SANITIZE=ON \
	  -DQUARN_REQUIRE_TEST_TOOLS=ON
	@touch $@

# Every test of `make check`, on a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer: the end-to-end tests run the sanitized bridge.
asan-test: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# A process out of descriptors leaves the sanitizers' runtime without the
# pipe it checks types through: the tests that run the server or the bridge
# out of descriptors skip themselves there and run here, on the plain build.
# So does the check of the bridge's layout, which only the plain build has.
descriptor-test: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target quarnemacs net_http_tests
	cd $(BUILD) && ctest --output-on-failure -R 'OutOfDescriptors|HotPathOrder'

fuzz-smoke:
	@FUZZ_SEED=1 $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(SMOKE_SECONDS)

test: asan-test descriptor-test fuzz-smoke

# A fuzz build holds only the fuzz targets and the libraries they link.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DQUARN_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The benchmark's anchors and instruments: xmlrpc-c, callgrind, strace.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	scripts/run-benchmarks.sh $(BENCH_BUILD) $(BENCH_ARGS)

demo: build
	QUARN_BIN_DIR=$(BUILD)/bin scripts/demo.sh

# Emacs byte-compiles quarn.el: this target installs it before the configure.
install: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

format: deps
	scripts/format.sh

# `make test` and `make demo` in a fresh clone of the current commit, on a
# bare Debian 12 made with debootstrap. Not part of `make test`.
fresh-check: deps
	scripts/fresh-check.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
