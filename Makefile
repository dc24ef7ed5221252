# Vexarin: `make run` and `make test` install what is missing, build, then start or test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# The tests spend a good part of their time waiting on child processes, sockets and the event loop:
# on two cores, two entries at a time kept the cores 60 % busy and four at a time 90 % (3 min 39 s
# against 2 min 17 s for the suite). The suite is made to pass under load (make test-under-stress).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))
# Where `make install` puts the app for this user (no root needed).
PREFIX ?= $(HOME)/.local

.PHONY: deps configure rescan build build-app build-sandbox run install uninstall sandbox test test-under-stress sanitize bench clean

deps:
	@bash scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake -S . -B $(BUILD_DIR) -G Ninja; fi

# Sources are globbed; make moc rescan so files added since the last build are picked up.
rescan: configure
	@rm -f $(BUILD_DIR)/*_autogen/timestamp $(BUILD_DIR)/tests/*_autogen/timestamp $(BUILD_DIR)/tools/*_autogen/timestamp

# Everything: the app, the tools, the fakes and every test area (what `make test` runs).
build: rescan
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what `make run` and `make install` start: the app.
build-app: rescan
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target vexarin

# Only what `make sandbox` starts: the sandbox, the fakes it links and the fake coach it spawns.
build-sandbox: rescan
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target sandbox

run: build-app
	@bash scripts/desktop-install check || echo "[make] vexarin:// links don't reach this copy, so browser sign-in can't return to it: run 'make install' once."
	@./$(BUILD_DIR)/vexarin

# The binary, its desktop entry and icon, and the vexarin:// handler, for this user under PREFIX.
# NO_BUILD=1 installs the binary already built, without building first.
install: $(if $(NO_BUILD),,build-app)
	@bash scripts/desktop-install install "$(PREFIX)" "$(BUILD_DIR)"

# Removes exactly what `make install` wrote under PREFIX.
uninstall:
	@bash scripts/desktop-install uninstall "$(PREFIX)"

# The whole app against loopback fakes in a throwaway home; options in ARGS (make sandbox ARGS=--signed-in).
sandbox: build-sandbox
	@./$(BUILD_DIR)/tools/sandbox $(ARGS)

# The failed checks are repeated at the end, where a long parallel log can't bury them.
test: build
	@cd $(BUILD_DIR) && { ctest --output-on-failure --no-tests=error -j $(TEST_JOBS) || { \
		echo "Failed checks:"; grep -hE -A4 "^(FAIL!|QFATAL)|Received signal" Testing/Temporary/LastTest.log | head -n 120; exit 1; }; }

# The suite beside a running sandbox, under load on every core, and twice at once (see the script).
test-under-stress: build
	@JOBS=$(JOBS) bash scripts/test-under-stress $(ARGS)

# The test areas under AddressSanitizer with UndefinedBehaviorSanitizer ($(BUILD_DIR)-asan) and under
# ThreadSanitizer ($(BUILD_DIR)-tsan), each built with only what those areas run (see the script).
# SANITIZE_AREAS names the areas (CTest labels, or "all"), SANITIZE_TSAN_AREAS those of them
# ThreadSanitizer runs (by default all of them), SANITIZE_KINDS the builds;
# SANITIZE_ARGS=--remove-builds deletes each build after its run.
SANITIZE_AREAS ?= e2e shell coach storage webhook diagnostics
SANITIZE_TSAN_AREAS ?= $(SANITIZE_AREAS)
SANITIZE_KINDS ?= asan,tsan
sanitize: deps
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) bash scripts/sanitize --kinds $(SANITIZE_KINDS) --tsan-areas "$(SANITIZE_TSAN_AREAS)" $(SANITIZE_ARGS) $(SANITIZE_AREAS)

bench: deps
	@cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXARIN_BUILD_BENCH=ON -DVEXARIN_BUILD_TESTS=OFF
	@cmake --build $(BUILD_DIR)-bench -j $(JOBS)

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-asan $(BUILD_DIR)-tsan
