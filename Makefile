# The README's commands. Everything installs what it needs first (scripts/setup is quiet when
# nothing is missing).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
XVFB := xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session --
DEVSERVICE_PORT ?= 8787
SNAPSHOT ?= $(HOME)/.local/share/zorpavello-devservice/snapshot.json

.PHONY: all setup configure build install run test test-cpp test-webui test-devservice test-e2e test-fuzz bench fuzz clean

all: build

setup:
	@scripts/setup

configure: setup
	@[ -f $(BUILD_DIR)/build.ninja ] || cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

install: build
	@scripts/install "$(BUILD_DIR)"

run: build
	@scripts/run-dev "$(BUILD_DIR)" "$(DEVSERVICE_PORT)" "$(SNAPSHOT)"

test: build
	@scripts/test-all "$(BUILD_DIR)"

test-cpp: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-webui: setup
	@cd webui && npm run --silent typecheck && npm run --silent lint && npm test --silent

test-devservice: setup
	@[ ! -f devservice/package.json ] || (cd devservice && npm test --silent)

test-e2e: build
	@cd tests/e2e && BUILD_DIR=$(BUILD_DIR) $(XVFB) npm test --silent

fuzz: setup
	@scripts/fuzz 300

# Every benchmark prints its own lines, then one table of the figures they recorded.
BENCH_RESULTS ?= $(abspath $(BUILD_DIR))/bench-results.jsonl
bench: build
	@: >"$(BENCH_RESULTS)"
	@for b in bench/*/run.sh; do [ -x "$$b" ] && BUILD_DIR=$(BUILD_DIR) BENCH_RESULTS="$(BENCH_RESULTS)" "$$b" || exit 1; done
	@node bench/report.mjs "$(BENCH_RESULTS)"

clean:
	rm -rf $(BUILD_DIR) webui/dist
