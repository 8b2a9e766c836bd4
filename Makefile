# Set-up and everyday commands. Each target installs what it needs first.
BUILD       ?= build
BUILD_ASAN  ?= build-asan
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

BUILD_FUZZ  ?= build-fuzz
FUZZ_SECONDS ?= 10

.PHONY: all deps build build-asan build-fuzz demo test test-fast test-asan test-valgrind test-fuzz install bench clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD_ASAN)/build.ninja:
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DM2_SANITIZE=ON $(CMAKE_FLAGS)

build-asan: deps $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)

demo: build
	@examples/demo.sh $(BUILD)

# The whole suite, in the release build and again under AddressSanitizer and
# UBSan, the end-to-end tests under Valgrind, then every fuzz target for a
# short bounded time.
test: test-fast test-asan test-valgrind test-fuzz

test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The end-to-end tests again with the tools under Valgrind's memcheck.
test-valgrind: build
	M2TEST_VALGRIND=1 ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L e2e -E 'TarvikScale'

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

$(BUILD_FUZZ)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DM2_FUZZ=ON -DM2_TESTS=OFF $(CMAKE_FLAGS)

build-fuzz: deps $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS)

test-fuzz: build-fuzz
	scripts/run-fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX),)

bench: build
	@bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
