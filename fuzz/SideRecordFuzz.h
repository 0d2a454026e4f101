#pragma once
// One fuzz input through the side-record reader and every computation that follows it in
// the pipeline (without pauses or snapshots). Shared by the libFuzzer target and the
// corpus replay test.
#include <cstddef>
#include <cstdint>

int fuzzSideRecord(const uint8_t *data, size_t size);
