# The two set-up commands: `make run` starts the application, `make test` runs every suite.
# Both install what is missing first.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
# The unit tests' shards mostly wait on children, sockets and timers: four side by side
# even on two cores (the sanitizer's took 335 s one at a time there, 160 to 210 s four at a time).
TEST_JOBS ?= $(shell n=$$(nproc); echo $$(( n < 4 ? 4 : n )))

.PHONY: run test deps web build build-asan unit unit-asan node-tests web-tests browser-tests browser-tests-slow e2e bench clean

run: build
	scripts/run.sh $(BUILD)/orvel-agent

# The plain build and then its checks, one after another; beside them the sanitizer build at
# a low priority, then its unit tests. The checks mostly wait on their peers (browsers, doubles,
# children), and the low-priority build fills those gaps without slowing them. On two cores
# the two builds side by side at equal priority, each on one core, left the sanitizer build
# alone on the critical path for 25 minutes.
test: deps
	$(MAKE) --no-print-directory --output-sync=target -j2 checks asan-side

deps:
	scripts/deps.sh

web: deps
	cd web && npm run build --silent

# Configuring needs the built front end (and, with it, the packages).
$(BUILD)/CMakeCache.txt: | web
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The application and what the test suites run; the benchmarks are built by `make bench`.
APP_TARGETS = orvel-agent unit-tests fuzz-replay print-bridge x-close-window fake-portal
build: web $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(APP_TARGETS)

# Vitest comes last: beside a compile at equal priority, loading a lazy view once outran its
# 25 s limit.
.PHONY: checks asan-side
checks: build
	$(MAKE) --no-print-directory unit node-tests browser-tests e2e web-tests web-size
asan-side:
	nice -n 15 $(MAKE) --no-print-directory build-asan
	$(MAKE) --no-print-directory unit-asan

# The sanitizer build covers the unit tests; it needs neither the front end nor GTK.
$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=ON -DORVEL_APP=OFF -DORVEL_BENCH=OFF

build-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target unit-tests fuzz-replay pack-assets

unit:
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

unit-asan:
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

node-tests:
	PRINT_BRIDGE=$(CURDIR)/$(BUILD)/print-bridge node --test tests/bridge/ tests/fakes/

web-tests:
	cd web && npm test --silent

# Reports the built front end's size against its budget; never fails on the figures.
.PHONY: web-size
web-size:
	node web/scripts/size-report.mjs $(CURDIR)/dist-app

browser-tests:
	DIST_APP=$(CURDIR)/dist-app tests/browser/run.sh

# The same against a slow brain: every answer of the brain double comes 300 ms late.
browser-tests-slow:
	BRAIN_DELAY_MS=300 DIST_APP=$(CURDIR)/dist-app tests/browser/run.sh

E2E_ENV = ORVEL_BIN=$(CURDIR)/$(BUILD)/orvel-agent X_CLOSE=$(CURDIR)/$(BUILD)/x-close-window \
  FAKE_PORTAL=$(CURDIR)/$(BUILD)/fake-portal
e2e:
	$(E2E_ENV) tests/e2e/run.sh
	$(E2E_ENV) tests/e2e/run.sh desktop

# The screenshot benchmark's real capture, made by Debian's Chromium once per build folder.
CAPTURE = $(BUILD)/bench-capture-3024x1964.png
$(CAPTURE):
	bench/capture/make_capture.sh $@

bench: build $(CAPTURE)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	SCREENSHOT_BENCH_CAPTURE=$(CURDIR)/$(CAPTURE) $(BUILD)/benchmarks

# The screenshot jobs against sharp, interleaved round by round: medians and ratios.
.PHONY: bench-sharp
bench-sharp: build $(CAPTURE)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	[ -d bench/sharp/node_modules ] || (cd bench/sharp && npm ci)
	SCREENSHOT_BENCH_CAPTURE=$(CURDIR)/$(CAPTURE) node bench/sharp/compare.mjs $(BUILD)/benchmarks

# Every reader of outside input under libFuzzer, each for FUZZ_SECONDS, two at a time, in
# build-fuzz (clang); not part of `make test`. Crashes are kept in build-fuzz/artifacts/.
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh

# The computer link through the real app, against a bare WebSocket echo. Run by hand.
.PHONY: bench-link
bench-link: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	ORVEL_BIN=$(CURDIR)/$(BUILD)/orvel-agent xvfb-run -a -s "-screen 0 1600x1000x24" node bench/link/run.mjs

# A page terminal flooded for TERM_FLOOD_SECONDS (60) through the real app and its page: peak
# memory of the app and its web processes. Run by hand; never fails on the figures.
.PHONY: bench-term-flood
bench-term-flood: build
	ORVEL_BIN=$(CURDIR)/$(BUILD)/orvel-agent xvfb-run -a -s "-screen 0 1600x1000x24" \
	  bash -c 'openbox >/dev/null 2>&1 & wm=$$!; sleep 0.5; node bench/term-flood/run.mjs; status=$$?; kill $$wm; exit $$status'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) dist-app

