# make run   - install what is missing, build, start the program (a virtual display if none)
# make test  - install what is missing, build, run every test (CTest): the ordinary build,
#              then the sanitizer build (ASan + UBSan, clang) with its fuzz targets
# make fuzz  - the fuzz targets of the sanitizer build, FUZZ_SECONDS (300) each
BUILD ?= build
SAN_BUILD ?= build-san
FUZZ_SECONDS ?= 300
JOBS ?= $(shell nproc)

.PHONY: run test deps pages build build-san fuzz bench clean

deps:
	@bash scripts/install-deps.sh
	@if [ -f ui/package.json ]; then cd ui && npm ci --no-audit --no-fund --loglevel=error; fi

pages: deps
	@if [ -f ui/package.json ]; then cd ui && npm run --silent build; fi

build: pages
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-san: pages
	@cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTL_SANITIZE=ON >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)

test: build build-san
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz: build-san
	@bash tests/fuzz/run_all.sh $(SAN_BUILD) $(FUZZ_SECONDS) $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)/tessaloop

bench: build
	@bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) ui/dist
