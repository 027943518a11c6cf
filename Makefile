# make test        installs what is missing, builds, and runs the whole test suite
# make test-asan   the same for the feature and app tests, built in a tree of their own with
#                  AddressSanitizer and UndefinedBehaviorSanitizer (see cmake/Sanitizers.cmake)
# make run         installs what is missing, builds, and starts Kelvo with REPO (a path) as its argument
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

# Private jj and git (see scripts/setup) come first on the search path when they exist.
export PATH := $(CURDIR)/.deps/bin:$(PATH)

.PHONY: test test-asan run setup build

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) --parallel $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS)

test-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) --parallel $(JOBS) --target tests-feature tests-app
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS) -L "feature|app"

run: build
	$(BUILD)/bin/kelvo $(if $(REPO),"$(REPO)")
