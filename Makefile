# Set-up and everyday commands. `make run` builds and starts the application; `make test`
# builds and runs the whole test suite (no benchmarks, no fuzz targets). Both install missing
# Debian packages first.

BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench test-sanitize clean FORCE

all: build

deps:
	@bash scripts/install-deps

# The flags of the last configuration: a change of CMAKE_FLAGS configures the build folder again.
$(BUILD_DIR)/.cmake-flags: FORCE
	@mkdir -p $(BUILD_DIR)
	@printf '%s\n' '$(CMAKE_FLAGS)' | cmp -s - $@ || printf '%s\n' '$(CMAKE_FLAGS)' > $@

$(BUILD_DIR)/build.ninja: $(BUILD_DIR)/.cmake-flags
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)
	@touch $@

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kelvra
	$(BUILD_DIR)/src/app/kelvra

test: build
	bash scripts/run-tests $(BUILD_DIR) $(JOBS)

bench: configure
	cmake -S . -B $(BUILD_DIR) -DKELVRA_BUILD_BENCH=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	bash scripts/run-benchmarks $(BUILD_DIR)

# The suite (with the fuzz targets' brief runs) built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of its own. Slow; not part of CI.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DKELVRA_SANITIZE=ON -DKELVRA_BUILD_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0:$(ASAN_OPTIONS) \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	bash scripts/run-tests $(SANITIZE_DIR) $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
