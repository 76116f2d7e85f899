# Thin wrappers over scripts/ and CMake. `make run` and `make test` install
# whatever is missing first, so both work on a fresh Debian machine.
BUILD_DIR ?= build
JOBS ?= $(shell bash scripts/jobs.sh)
# The fuzz targets build in a tree of their own (clang); `make fuzz` runs
# each target for FUZZ_SECONDS, FUZZ_JOBS of them at a time.
FUZZ_DIR ?= $(BUILD_DIR)/fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)

.PHONY: deps configure build run test fuzz bench format clean

deps:
	@bash scripts/install-deps.sh

# The local runs and the tests point the client at the fake service with
# --override, which only builds made with VESK_ENDPOINT_OVERRIDE accept.
configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_ENDPOINT_OVERRIDE=ON -DVESK_WARNINGS_AS_ERRORS=ON >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds only what it starts (the CMake target local_run), not the tests.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target local_run
	@bash scripts/run-local.sh $(BUILD_DIR)

test: build
	@bash scripts/run-tests.sh $(BUILD_DIR)
	@FUZZ_JOBS=$(FUZZ_JOBS) bash scripts/run-fuzz.sh smoke $(FUZZ_DIR)

fuzz: deps
	@FUZZ_JOBS=$(FUZZ_JOBS) bash scripts/run-fuzz.sh run $(FUZZ_SECONDS) $(FUZZ_DIR)

bench: build
	@bash bench/run-benchmarks.sh $(BUILD_DIR)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD_DIR)
