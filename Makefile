# The two set-up commands are `make run` and `make test`.
.PHONY: build run test deps deps-test bench vendor-data fuzz

JOBS ?= 2

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS) --target lanvela lanvela-passwd

deps:
	scripts/install-deps.sh run

deps-test:
	scripts/install-deps.sh test
	$(MAKE) tests/browser/node_modules/.package-lock.json

# npm writes this file on install; a newer lock file means reinstall.
tests/browser/node_modules/.package-lock.json: tests/browser/package-lock.json
	cd tests/browser && npm ci --no-audit --no-fund --silent

run: deps build
	scripts/run.sh

test: deps-test
	cmake -S . -B build-test -DLANVELA_TESTS=ON -DLANVELA_SANITIZE=ON -DLANVELA_WERROR=ON
	cmake --build build-test -j$(JOBS)
	cd build-test && ctest --output-on-failure -j$(JOBS)
	scripts/check-windows-build.sh

# Speed and memory of the sweep and of a live poll (root; network
# namespaces of their own).
bench:
	scripts/install-deps.sh bench
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS) --target lanvela_sweep_bench lanvela_survey_bench lanvela_live_bench
	scripts/bench-sweep.sh build/bench/lanvela_sweep_bench
	scripts/bench-live.sh build/bench/lanvela_live_bench
	scripts/netns-run.sh python3 bench/survey_bench.py build/bench/lanvela_survey_bench

# Regenerates the embedded vendor data from Debian's IEEE registry.
vendor-data:
	scripts/install-deps.sh test
	python3 data/gen_vendors.py /usr/share/ieee-data/oui.csv data/vendors.tsv.gz

# The binary decoders under libFuzzer (clang), FUZZ_SECONDS each.
FUZZ_FLAGS = -std=c++20 -g -O1 -Wall -Wextra -Wshadow -Werror -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I.
FUZZ_SECONDS ?= 60
fuzz:
	mkdir -p build-fuzz/corpus/nbstat build-fuzz/corpus/snmp
	clang++ $(FUZZ_FLAGS) platform/nbstat_fuzz.cc platform/nbstat_codec.cc -o build-fuzz/nbstat_fuzz
	clang++ $(FUZZ_FLAGS) identify/snmp_fuzz.cc identify/snmp.cc platform/env.cc -o build-fuzz/snmp_fuzz
	build-fuzz/nbstat_fuzz -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus/nbstat
	build-fuzz/snmp_fuzz -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus/snmp identify/testdata
