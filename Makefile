# make test   installs what is missing, builds, and runs the whole test suite
# make run    installs what is missing, builds, and starts Kelvo with REPO (a path) as its argument
BUILD ?= build
JOBS ?= $(shell nproc)

# Private jj and git (see scripts/setup) come first on the search path when they exist.
export PATH := $(CURDIR)/.deps/bin:$(PATH)

.PHONY: test run setup build

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) --parallel $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS)

run: build
	$(BUILD)/bin/kelvo $(if $(REPO),"$(REPO)")
