# Entry points for a fresh Debian/Ubuntu machine: `make run`, `make test`.
BUILD_PACKAGES := build-essential cmake pkg-config libgtest-dev libsdl2-dev libsndfile1-dev libpng-dev
FUZZ_PACKAGES  := clang libclang-rt-dev
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps deps-test build run play test test-asan fuzz fuzz-short bench clean

all: build

deps:
	@./tools/ensure-packages.sh $(BUILD_PACKAGES)

# Everything the tests need, in one package-manager run.
deps-test:
	@./tools/ensure-packages.sh $(BUILD_PACKAGES) $(FUZZ_PACKAGES)

build: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

run: build
	./build/qvrxa2_2

# QVPLAY on the demo song, from the song's directory as the player expects;
# any key ends it.
play: build
	cd assets/songs && ../../build/qvplay

# The whole suite, then the same tests under ASan and UBSan, then a short
# bounded run of every fuzz target.
test: deps-test build
	ctest --test-dir build --output-on-failure -j $(JOBS)
	$(MAKE) test-asan
	$(MAKE) fuzz-short

test-asan: deps
	cmake -S . -B build-asan -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

FUZZ_SECONDS ?= 10
fuzz-short:
	@FUZZ_SEED=1 ./tools/run-fuzzers.sh $(FUZZ_SECONDS) "$(FUZZ_PACKAGES)"

fuzz:
	@./tools/run-fuzzers.sh 300 "$(FUZZ_PACKAGES)"

bench: build
	cmake --build build --target benchmarks -j $(JOBS)
	@for b in build/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf build build-asan build-fuzz
