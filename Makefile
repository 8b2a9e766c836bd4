# Set-up and everyday commands. Each target installs what it needs first
# (scripts/install-deps.sh, one package list per kind of target).
BUILD       ?= build
BUILD_ASAN  ?= build-asan
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

BUILD_FUZZ  ?= build-fuzz
FUZZ_SECONDS ?= 10

.PHONY: all deps deps-build deps-test build build-tests build-asan build-fuzz demo test test-fast test-asan test-valgrind test-fuzz install bench clean

all: build

# Everything that any target needs.
deps:
	@scripts/install-deps.sh build demo test bench

deps-build:
	@scripts/install-deps.sh build

deps-test:
	@scripts/install-deps.sh test

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

# The programs; the test suite too when GoogleTest is there.
build: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The programs and the suite. Configuring again takes in GoogleTest when the
# tree was first configured by `make build` without it.
build-tests: deps-test $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD_ASAN)/build.ninja:
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DM2_SANITIZE=ON $(CMAKE_FLAGS)

build-asan: deps-test $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)

demo: build
	@scripts/install-deps.sh demo
	@examples/demo.sh $(BUILD)

# The whole suite, in the release build and again under AddressSanitizer and
# UBSan, the end-to-end tests under Valgrind, then every fuzz target for a
# short bounded time.
test: test-fast test-asan test-valgrind test-fuzz

test-fast: build-tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The end-to-end tests again with the tools under Valgrind's memcheck.
test-valgrind: build-tests
	M2TEST_VALGRIND=1 ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L e2e -E 'TarvikScale'

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

$(BUILD_FUZZ)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DM2_FUZZ=ON -DM2_TESTS=OFF $(CMAKE_FLAGS)

build-fuzz: deps-test $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS)

test-fuzz: build-fuzz
	scripts/run-fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX),)

bench: build
	@scripts/install-deps.sh bench
	@bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
