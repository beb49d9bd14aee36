# Set-up commands: `make demo` and `make test`; each first installs the Debian
# packages it needs that are missing (tools/install-deps.sh).
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
SHELL      := /bin/bash

FUZZ_BUILD     ?= build-fuzz
FUZZ_SECONDS   ?= 60
FUZZ_TARGETS   ?= record_reader config_reader console_input fill_run
COVERAGE_BUILD ?= build-coverage
PACKAGE_BUILD  ?= build-package
TIDY_BUILD     ?= build-tidy
CROSS_BUILD    ?= build-cross-aarch64
RELEASE_BUILDS ?= build-release-gcc build-release-clang

# The C++ sources that format and tidy look at.
FORMAT_FILES = $(shell find src tests bench tools fuzz -name '*.cpp' -o -name '*.h' | sort)
TIDY_FILES   = $(shell find src tools/meshkit tools/fillmesh -name '*.cpp' | sort)

.PHONY: all build deps deps-demo test test-plain test-sanitize test-thread demo picture bench clean fuzz \
        fuzz-build coverage release package format format-check tidy cross-check

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFILL_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

deps:
	bash tools/install-deps.sh

deps-demo:
	bash tools/install-deps.sh demo

# Every test twice: a plain build (as many threads as CPUs), then the same
# suite under the sanitizers with one CPU per test process (one thread).
test: deps
	$(MAKE) --no-print-directory test-plain
	$(MAKE) --no-print-directory test-sanitize

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DFILL_WERROR=ON -DFILL_SANITIZE=ON \
	  -DFILL_TEST_ONE_CPU=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The tests of the threaded paths under ThreadSanitizer. The trap handler ends
# the run from inside the signal, as it must; that report is not about threads.
THREAD_TESTS = vector_kernels_test passes_match_elementwise_test zone_transfer_test truth_locator_test records_test
test-thread:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFILL_WERROR=ON -DFILL_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target fill $(THREAD_TESTS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS='halt_on_error=1 report_signal_unsafe=0' ctest --output-on-failure -j $(JOBS) -R '^(KernelTest\.|RunPaths\.Passes|ZoneTransfer\.(IndexFromTheMasks|WorkOnTheFinalZones)|TruthLocator\.(SearchByElements|ResultsDoNot)|Records\.LongItems)'

# Builds only the two programs the demo runs.
demo: deps-demo
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFILL_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS) --target fill meshkit
	bash tools/demo.sh $(BUILD)

# A PNG of the demo's prototype and target side by side, coloured by zone, with
# the boxes of a.txt, cut open along x; rendered by VTK off screen (without an X
# display meshkit starts a virtual one with xvfb-run). Then the target's
# misplaced elements (meshkit audit) and the tolerance sweep of meshkit tune.
picture: demo
	cd $(BUILD)/demo && ../bin/meshkit picture prototype target -o demo.png \
	  --boxes a.txt --clip x:0 --view 60,30 --size 560x400
	cd $(BUILD)/demo && ../bin/meshkit audit prototype target --picture audit.png --boxes a.txt
	cd $(BUILD)/demo && ../bin/meshkit tune prototype target --boxes a.txt --write tuned.txt --plot tune.png

# The benchmarks, then the side-by-side tables: fill, the numpy/scipy peer
# (python3-numpy, python3-scipy) and the floors; meshkit import and export
# beside meshio's own read and write; the Python package fillmesh beside the
# kernel, fill's run and two Python peers of its locator.
bench: build
	$(BUILD)/bin/fill_bench
	/usr/bin/python3 bench/side_by_side.py $(BUILD)
	/usr/bin/python3 bench/formats_side_by_side.py $(BUILD)
	PYTHONPATH=$(BUILD)/python /usr/bin/python3 bench/fillmesh_side_by_side.py $(BUILD)

# libFuzzer targets (clang): each runs FUZZ_SECONDS from the seeds in fuzz/corpus/<target>,
# adding what it finds to $(FUZZ_BUILD)/corpus/<target>; a crash stops make and
# leaves its input in $(FUZZ_BUILD)/artifacts/. Paths are absolute because the
# whole-run target works in a scratch folder of its own.
fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DFILL_FUZZ=ON -DFILL_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@set -e; root=$$(pwd); out=$$root/$(FUZZ_BUILD); mkdir -p $$out/artifacts; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $$out/corpus/$$t; dict=; \
	  if [ -f fuzz/$$t.dict ]; then dict=-dict=$$root/fuzz/$$t.dict; fi; \
	  echo "== $$t: $(FUZZ_SECONDS) s"; \
	  $$out/bin/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$dict \
	    -artifact_prefix=$$out/artifacts/ $$out/corpus/$$t $$root/fuzz/corpus/$$t 2>&1 \
	    | grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec|ERROR|SUMMARY|invariant|Done' ; \
	  test $${PIPESTATUS[0]} -eq 0; \
	done

# Line and branch coverage of src/, then of meshkit's C++, by the whole test
# suite (gcovr).
coverage: deps
	cmake -S . -B $(COVERAGE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DFILL_COVERAGE=ON -DFILL_WERROR=ON
	cmake --build $(COVERAGE_BUILD) -j $(JOBS)
	find $(COVERAGE_BUILD) -name '*.gcda' -delete
	# The one test that drops to an unprivileged user cannot write its counts.
	cd $(COVERAGE_BUILD) && ctest --output-on-failure -j $(JOBS) -E ReadOnlyFileIsReadAndItsWriteRefused
	gcovr --root . --filter src/ --object-directory $(COVERAGE_BUILD) \
	  --exclude-unreachable-branches --exclude-throw-branches \
	  --txt $(COVERAGE_BUILD)/coverage.txt --print-summary
	gcovr --root . --filter tools/meshkit/ --object-directory $(COVERAGE_BUILD) \
	  --exclude-unreachable-branches --exclude-throw-branches \
	  --txt $(COVERAGE_BUILD)/coverage-meshkit.txt --print-summary

# Release builds of the whole tree (programs, tests, benchmarks) with g++ and
# with clang++, warnings as errors.
release:
	cmake -S . -B build-release-gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DFILL_WERROR=ON
	cmake --build build-release-gcc -j $(JOBS)
	cmake -S . -B build-release-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DFILL_WERROR=ON
	cmake --build build-release-clang -j $(JOBS)

# Every source of src/ compiled, and fill linked, for aarch64 with Debian's
# cross compiler, warnings as errors: the kernels build for any processor (x86-64
# gets its target clones, others the baseline). Nothing is run there.
cross-check:
	cmake -S . -B $(CROSS_BUILD) -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
	  -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFILL_WERROR=ON \
	  -DFILL_BUILD_TESTS=OFF
	cmake --build $(CROSS_BUILD) -j $(JOBS) --target fill

# The Debian package of fill and meshkit (Release build), in $(PACKAGE_BUILD).
package:
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DFILL_WERROR=ON -DFILL_BUILD_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target fill meshkit fillmesh_core
	cd $(PACKAGE_BUILD) && cpack -G DEB

format:
	clang-format -i $(FORMAT_FILES)

format-check:
	clang-format --dry-run --Werror $(FORMAT_FILES)

# clang-tidy with the checks of .clang-tidy over the program and meshkit; the
# compile commands come from a clang configuration of its own (nothing is built).
tidy:
	cmake -S . -B $(TIDY_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DFILL_BUILD_TESTS=OFF >/dev/null
	printf '%s\n' $(TIDY_FILES) | xargs -P $(JOBS) -n 4 clang-tidy -p $(TIDY_BUILD) --quiet --warnings-as-errors='*'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(COVERAGE_BUILD) $(PACKAGE_BUILD) \
	  $(TIDY_BUILD) $(CROSS_BUILD) $(RELEASE_BUILDS)
