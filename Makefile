# The two set-up commands are `make run` and `make test`.
.PHONY: build run test deps deps-test bench vendor-data fuzz windows

JOBS ?= 2

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS) --target lanvela lanvela-passwd

deps:
	scripts/install-deps.sh run

deps-test:
	scripts/install-deps.sh test
	$(MAKE) tests/browser/node_modules/.package-lock.json data/node_modules/.package-lock.json

# npm writes this file on install; a newer lock file means reinstall.
tests/browser/node_modules/.package-lock.json: tests/browser/package-lock.json
	cd tests/browser && npm ci --no-audit --no-fund --silent

run: deps build
	scripts/run.sh

# The Linux tests, the whole-program tests a second time against the
# Windows build under Wine, then the unit tests built for Windows under Wine.
test: deps-test
	scripts/windows-build.sh build-windows/app
	cmake -S . -B build-test -DLANVELA_TESTS=ON -DLANVELA_SANITIZE=ON -DLANVELA_WERROR=ON \
	  -DLANVELA_WINDOWS_EXE=$(CURDIR)/build-windows/app/lanvela.exe
	cmake --build build-test -j$(JOBS)
	cd build-test && ctest --output-on-failure -j$(JOBS)
	scripts/windows-test.sh build-windows/test

# dist/lanvela.exe and dist/lanvela-passwd.exe for 64-bit Windows, the
# password's salt and digest built in (asked once, as make run does).
windows:
	scripts/install-deps.sh windows
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS) --target lanvela-passwd
	scripts/windows-build.sh --dist build-windows/dist

# Speed and memory of the sweep and of a live poll, and the reply latency
# of the executable (root; network namespaces of their own); the sweep of
# the Windows build under Wine beside the Linux figures.
bench:
	scripts/install-deps.sh bench
	scripts/install-deps.sh windows
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS) --target lanvela lanvela_sweep_bench lanvela_survey_bench lanvela_live_bench
	scripts/bench-sweep.sh build/bench/lanvela_sweep_bench
	scripts/windows-build.sh build-windows/app
	cmake --build build-windows/app -j$(JOBS) --target lanvela_sweep_bench
	scripts/bench-sweep.sh --wine build-windows/app/bench/lanvela_sweep_bench.exe
	scripts/bench-live.sh build/bench/lanvela_live_bench
	scripts/netns-run.sh python3 bench/survey_bench.py build/bench/lanvela_survey_bench
	scripts/bench-reply.sh build/lanvela
	LANVELA_EXE=$(CURDIR)/build/lanvela scripts/netns-run.sh python3 bench/held_bench.py 1000
	LANVELA_WINE_EXE=$(CURDIR)/build-windows/app/lanvela.exe scripts/pidns-run.sh \
	  scripts/netns-run.sh python3 bench/held_bench.py 1000

# Regenerates the embedded vendor data from the IEEE registry: npm's
# oui-data at the version data/package-lock.json pins, and Debian's ieee-data
# for the prefixes no longer listed.
vendor-data:
	scripts/install-deps.sh test
	$(MAKE) data/node_modules/.package-lock.json
	python3 data/gen_vendors.py --oui-data data/node_modules/oui-data/index.json \
	  --ieee-csv /usr/share/ieee-data/oui.csv data/vendors.tsv.gz

data/node_modules/.package-lock.json: data/package-lock.json
	cd data && npm ci --no-audit --no-fund --silent

# The binary decoders under libFuzzer (a clang build defines the fuzz
# targets), FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz:
	scripts/install-deps.sh fuzz
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLANVELA_FUZZ=ON -DLANVELA_SANITIZE=ON -DLANVELA_WERROR=ON
	cmake --build build-fuzz -j$(JOBS) --target nbstat_fuzz snmp_fuzz
	mkdir -p build-fuzz/corpus/nbstat build-fuzz/corpus/snmp
	build-fuzz/platform/nbstat_fuzz -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus/nbstat
	build-fuzz/identify/snmp_fuzz -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus/snmp identify/testdata
