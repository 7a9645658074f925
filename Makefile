# Thin wrapper over CMake: every target installs what is missing, configures and builds as needed.
JOBS        ?= $(shell nproc)
BUILD       ?= build
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
# TSan runs the components that own threads; Qt's own threads are not instrumented, so
# the widget tests stay out.
TSAN_LABELS ?= platform|foundation|contract|server|plugin-.*|client|logcollector|e2e

.PHONY: all deps build run test bench sanitize sanitize-asan sanitize-tsan fuzz-targets fuzz fuzz-replay clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-server $(BUILD)

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLAN_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS)
	@scripts/run-benchmarks $(BUILD)-bench

sanitize: sanitize-asan sanitize-tsan

sanitize-asan: deps
	cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLAN_SANITIZE="address;undefined" $(CMAKE_FLAGS)
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j $(JOBS) --output-on-failure --timeout 600

sanitize-tsan: deps
	cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLAN_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest -j $(JOBS) -L '$(TSAN_LABELS)' -E '\.widgets\.' --output-on-failure --timeout 600

# The fuzz targets and only what they link, with clang under ASan and UBSan.
fuzz-targets: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLAN_FUZZ=ON -DQUILLAN_SANITIZE="address;undefined" $(CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets

fuzz: fuzz-targets
	@scripts/run-fuzzers $(BUILD)-fuzz $(FUZZ_SECONDS)

# Each target once over its seeds (fuzz/corpus/<target>), so none can rot or lose a case it found.
fuzz-replay: fuzz-targets
	@scripts/run-fuzzers $(BUILD)-fuzz 0

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
