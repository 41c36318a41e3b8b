# The two set-up commands are `make run` and `make test`.
.PHONY: build run test deps deps-test bench vendor-data fuzz windows release

JOBS ?= 2

# The build trees are CMakePresets.json's: build (release), build-test
# (test), build-windows/app, dist, test (windows, windows-dist,
# windows-test) and build-fuzz (fuzz).
build:
	cmake --preset release
	cmake --build --preset release -j$(JOBS)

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
	JOBS=$(JOBS) scripts/windows-build.sh
	cmake --preset test
	cmake --build --preset test -j$(JOBS)
	ctest --preset test -j$(JOBS)
	JOBS=$(JOBS) scripts/windows-test.sh

# dist/lanvela.exe and dist/lanvela-passwd.exe for 64-bit Windows, the
# password's salt and digest built in (asked once, as make run does),
# signed when a key is configured (LANVELA_SIGN_*, see the README).
windows:
	scripts/install-deps.sh windows
	cmake --preset release
	cmake --build --preset release -j$(JOBS) --target lanvela-passwd
	JOBS=$(JOBS) scripts/windows-build.sh --dist

# The above, then dist/lanvela-<version>-windows-x64.zip (lanvela.exe, the
# guide 도움말.html and SHA256SUMS) with dist/SHA256SUMS beside it.
release: windows
	python3 scripts/release-bundle.py --exe dist/lanvela.exe --build build-windows/dist --out dist

# Speed and memory of the sweep and of a live poll, whole surveys of the
# lab of real devices, the full sweep against ARP first in labs, and the reply latency of the executable (root;
# network namespaces of their own); the sweep and the lab surveys of the
# Windows build under Wine beside the Linux figures.
bench:
	scripts/install-deps.sh bench
	scripts/install-deps.sh windows
	cmake --preset release
	cmake --build --preset release -j$(JOBS) --target lanvela lanvela_sweep_bench lanvela_survey_bench lanvela_live_bench
	scripts/bench-sweep.sh build/bench/lanvela_sweep_bench
	JOBS=$(JOBS) scripts/windows-build.sh
	cmake --build build-windows/app -j$(JOBS) --target lanvela_sweep_bench
	scripts/bench-sweep.sh --wine build-windows/app/bench/lanvela_sweep_bench.exe
	scripts/bench-live.sh build/bench/lanvela_live_bench
	scripts/netns-run.sh python3 bench/survey_bench.py build/bench/lanvela_survey_bench
	LANVELA_EXE=$(CURDIR)/build/lanvela scripts/netns-run.sh python3 bench/lab_bench.py 5
	LANVELA_WINE_EXE=$(CURDIR)/build-windows/app/lanvela.exe scripts/pidns-run.sh \
	  scripts/netns-run.sh python3 bench/lab_bench.py 5
	LANVELA_EXE=$(CURDIR)/build/lanvela scripts/pidns-run.sh scripts/netns-run.sh python3 bench/arp_bench.py 3
	LANVELA_WINE_EXE=$(CURDIR)/build-windows/app/lanvela.exe scripts/pidns-run.sh \
	  scripts/netns-run.sh python3 bench/arp_bench.py 3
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

# Every parser of outside bytes under libFuzzer (a clang build defines the
# fuzz targets), FUZZ_SECONDS each, in turn; the first finding stops make.
# Each corpus lives in build-fuzz/corpus/<target>, seeded from the fixtures.
FUZZ_SECONDS ?= 60
FUZZ_FLAGS ?= -timeout=10 -rss_limit_mb=2048 -max_len=65536
FUZZ_TARGETS = platform/bytes platform/nbstat platform/console platform/posix_parse \
  identify/snmp identify/smb identify/mdns identify/webtitle identify/ssdp identify/wsd \
  identify/ipp identify/vendor survey/environment survey/history survey/visits tools/ping shell/form app/request
FUZZ_SEEDS_nbstat =
# DER as SNMP and SPNEGO send it.
FUZZ_SEEDS_bytes = identify/testdata/snmpd_get_response.bin \
  identify/testdata/smb_session_setup_response.bin
define newline


endef
FUZZ_SEEDS_snmp = identify/testdata/snmpd_get_response.bin
FUZZ_SEEDS_mdns = identify/testdata/mdns_*.bin
FUZZ_SEEDS_smb = identify/testdata/smb_*.bin
FUZZ_SEEDS_webtitle = identify/testdata/title_page.html
FUZZ_SEEDS_ssdp = identify/testdata/ssdp_*
FUZZ_SEEDS_wsd = identify/testdata/wsd_*
FUZZ_SEEDS_ipp = identify/testdata/ipp_*.bin
FUZZ_SEEDS_console = platform/testdata/route_print_* platform/testdata/arp_a_* \
  platform/testdata/ver_* platform/testdata/nbtstat_* platform/testdata/ping_en_* \
  platform/testdata/ping_ko_*
FUZZ_SEEDS_posix_parse = platform/testdata/proc_net_* platform/testdata/os-release \
  platform/testdata/ping_iputils_*
FUZZ_SEEDS_history = survey/testdata/snapshot.json
FUZZ_SEEDS_visits = survey/testdata/visit.json
FUZZ_SEEDS_form = shell/testdata/form_request.txt
FUZZ_SEEDS_request = app/testdata/request_*.txt
fuzz:
	scripts/install-deps.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j$(JOBS) --target $(addsuffix _fuzz,$(notdir $(FUZZ_TARGETS)))
	mkdir -p $(addprefix build-fuzz/corpus/,$(notdir $(FUZZ_TARGETS)))
	$(foreach t,$(notdir $(FUZZ_TARGETS)),$(if $(FUZZ_SEEDS_$(t)),cp $(FUZZ_SEEDS_$(t)) build-fuzz/corpus/$(t)/$(newline)))
	# The vendor table: the head of the embedded data, as text and as gzip.
	gzip -dc data/vendors.tsv.gz | head -n 64 > build-fuzz/corpus/vendor/table.tsv
	gzip -9nc build-fuzz/corpus/vendor/table.tsv > build-fuzz/corpus/vendor/table.tsv.gz
	$(foreach t,$(FUZZ_TARGETS),build-fuzz/$(t)_fuzz $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus/$(notdir $(t))$(newline))
