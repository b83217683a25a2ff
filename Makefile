# The user's entry points. Each target installs what is missing, builds, then does its one thing.

JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps build run test test-rig test-asan test-tsan test-tsan-threads bench fuzz fuzz-targets package package-check format clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/nevrix --simulate

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE rig

# The tests against the real Linux HID stack, inside the HID rig (scripts/hid-rig.sh): one boot of
# a virtual machine, a few minutes.
test-rig:
	@bash scripts/install-deps.sh --rig
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNEVRIX_HID_RIG=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target nevrix-cli nevrix-uhid-bridge nevrix_rig_tests
	ctest --test-dir $(BUILD) --output-on-failure -L rig -V

build-asan/build.ninja:
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DNEVRIX_SANITIZE=address,undefined,float-cast-overflow,bounds-strict \
		-DNEVRIX_BUILD_BENCH=OFF $(CMAKE_FLAGS)

test-asan: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
		ctest --test-dir build-asan --output-on-failure -j $(JOBS)

build-tsan/build.ninja:
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNEVRIX_SANITIZE=thread \
		-DNEVRIX_BUILD_BENCH=OFF $(CMAKE_FLAGS)

test-tsan: deps build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

# Only the test binaries labelled "threads" (the ones whose tests start threads), under
# ThreadSanitizer. Qt is not built for it, so of the window's tests only those whose workers or
# replies cross threads are here (nevrix_ui_thread_tests); the rest would only report Qt's own
# locking.
TSAN_TEST_TARGETS = nevrix_app_tests nevrix_device_tests nevrix_sim_tests nevrix_controller_tests \
	nevrix_ui_thread_tests
test-tsan-threads: deps build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TEST_TARGETS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L threads --output-on-failure -j $(JOBS)

# The Debian package of the programs in $(BUILD), and a check that it installs, runs and leaves
# nothing behind when removed.
package: build
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/nevrix_*.deb

package-check: package
	bash scripts/check-package.sh $$(ls -t $(BUILD)/nevrix_*.deb | head -1)

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

FUZZ_SECONDS ?= 60
build-fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DNEVRIX_BUILD_FUZZ=ON -DNEVRIX_BUILD_TESTS=OFF -DNEVRIX_BUILD_BENCH=OFF $(CMAKE_FLAGS)

# Each target runs FUZZ_SECONDS from its checked-in seeds (fuzz/corpus/NAME, read only) with its
# dictionary where it has one; what it finds goes to build-fuzz/corpus/NAME. A crash stops the run.
fuzz-targets: deps build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS) --target fuzz_all

fuzz: fuzz-targets
	@set -e; for f in build-fuzz/bin/fuzz_*; do \
		n=$$(basename $$f); mkdir -p build-fuzz/corpus/$$n; \
		dict=; if [ -f fuzz/$$n.dict ]; then dict=-dict=fuzz/$$n.dict; fi; \
		echo "== $$n"; \
		LSAN_OPTIONS=suppressions=fuzz/lsan.supp $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ $$dict \
			build-fuzz/corpus/$$n fuzz/corpus/$$n; \
	done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-fuzz
