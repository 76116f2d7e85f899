# Thin wrappers over scripts/ and CMake. `make run` and `make test` install
# whatever is missing first, so both work on a fresh Debian machine.
BUILD_DIR ?= build
JOBS ?= $(shell bash scripts/jobs.sh)

.PHONY: deps configure build run test bench format clean

deps:
	@bash scripts/install-deps.sh

# The local runs and the tests point the client at the fake service with
# --override, which only builds made with VESK_ENDPOINT_OVERRIDE accept.
configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_ENDPOINT_OVERRIDE=ON -DVESK_WARNINGS_AS_ERRORS=ON >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run-local.sh $(BUILD_DIR)

test: build
	@bash scripts/run-tests.sh $(BUILD_DIR)

bench: build
	@bash bench/run-benchmarks.sh $(BUILD_DIR)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD_DIR)
