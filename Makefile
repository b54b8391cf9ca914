# The two entry points of a fresh machine: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD_TYPE ?= Release
BUILD_DIR ?= build/$(shell echo $(BUILD_TYPE) | tr A-Z a-z)
CMAKE_FLAGS ?=
DIR ?=

.PHONY: setup build run test bench clean

setup:
	./scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/folvin $(DIR)

test: BUILD_TYPE = RelWithDebInfo
# The suite's build keeps line tables only: every report still names file and line, and it compiles faster.
test: CMAKE_FLAGS += -DFOLVIN_WERROR=ON -DFOLVIN_LINE_TABLES_ONLY=ON
test: build
	./scripts/run-tests.sh $(BUILD_DIR) $(JOBS)
	./scripts/run-fuzz.sh build/fuzz $(JOBS) 10

bench: build
	./scripts/run-bench.sh $(BUILD_DIR)

clean:
	rm -rf build
