# The two set-up commands are `make run` and `make test`.
.PHONY: build run test deps deps-test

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
