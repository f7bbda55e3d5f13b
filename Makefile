# Vastrel: `make run [FILE=cloud.ply]` builds and starts the program; `make test` builds and runs
# the whole suite (tests, sanitizer build of the core tests, short fuzz runs).
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
JOBS       ?= $(shell nproc)
FUZZ_RUNS  ?= 20000
FILE       ?=

# Without a display the program and the tests run under a virtual X server (OpenGL via Mesa).
XRUN = $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1920x1080x24")

.PHONY: all deps configure build run test test-unit test-asan test-fuzz bench clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ]; then echo "No display found: starting Vastrel under xvfb-run (a virtual screen)."; fi
	$(XRUN) $(BUILD)/vastrel $(FILE)

test-unit: build
	cd $(BUILD) && $(XRUN) ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVASTREL_SANITIZE=ON \
	      -DVASTREL_BUILD_UI=OFF -DVASTREL_BUILD_BENCH=OFF
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	      ctest --output-on-failure -j $(JOBS) -L core

test-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DVASTREL_FUZZ=ON -DVASTREL_BUILD_UI=OFF -DVASTREL_BUILD_TESTS=OFF -DVASTREL_BUILD_BENCH=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	FUZZ_RUNS=$(FUZZ_RUNS) fuzz/run-fuzzers.sh $(BUILD_FUZZ)

test: test-unit test-asan test-fuzz
	@echo "All test stages passed."

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $(XRUN) $$b; done

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
