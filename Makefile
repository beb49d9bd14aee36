# Set-up commands: `make demo` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: all build test test-plain test-sanitize demo picture bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFILL_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

# Every test twice: a plain build, then the same suite under the sanitizers.
test: test-plain test-sanitize

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DFILL_WERROR=ON -DFILL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	bash tools/demo.sh $(BUILD)

# A PNG of the demo's target mesh coloured by zone, rendered by VTK off screen
# (VTK's render window wants an X display, so it runs under a virtual one).
picture: demo
	xvfb-run -a /usr/bin/python3 tools/picture.py $(BUILD)/demo/target.vtu $(BUILD)/demo/target.png

bench: build
	$(BUILD)/bin/fill_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
