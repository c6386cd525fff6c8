# Convowick: the two everyday commands are `make demo` and `make test`.
MAKEFLAGS += --no-print-directory
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test demo bench soak sanitize package format clean

all: build

deps:
	@./scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

demo: build
	@./scripts/run-demo $(BUILD_DIR)

bench: build
	@./scripts/run-bench $(BUILD_DIR)

# The long soak: ten minutes against a busy simulated site with faults (not part of test).
soak: build
	@./scripts/soak --build $(BUILD_DIR) $(SOAK_ARGS)

# The test suite built with the address and undefined-behaviour sanitizers, in a
# folder of its own (the soak and the benchmarks are left out).
sanitize: deps
	@cmake -S . -B $(BUILD_DIR)-sanitize -DCMAKE_BUILD_TYPE=Debug -DCONVOWICK_SANITIZE=ON -DCONVOWICK_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(BUILD_DIR)-sanitize -j $(JOBS)
	@cd $(BUILD_DIR)-sanitize && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
		ctest --output-on-failure -j $(JOBS) --timeout 900 -E soak

# The Debian package, checked with lintian. Installs the packaging tools it needs
# (dpkg-dev for the dependencies, lintian), which the other targets do without.
package: configure
	@./scripts/install-deps --package
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target convowick guestlens-sim man_pages package_changelog
	@cd $(BUILD_DIR) && cpack
	@lintian --fail-on error,warning $(BUILD_DIR)/convowick_*.deb && echo "lintian: no errors or warnings"

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR)
