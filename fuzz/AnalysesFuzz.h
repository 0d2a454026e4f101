#pragma once
// Fuzz inputs through the board, floor, trailer and kingpin analyses. Shared by the
// libFuzzer targets and the corpus replay test.
#include <cstddef>
#include <cstdint>

// Arbitrary bytes as the two side records of a passage (split at the first form feed, or
// the same bytes for both), then every analysis on the frames they give.
int fuzzAnalyses(const uint8_t *data, size_t size);
// Arbitrary bytes as a "Pin.rec" light-curtain record.
int fuzzLightCurtain(const uint8_t *data, size_t size);
