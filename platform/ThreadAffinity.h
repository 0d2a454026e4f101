#pragma once
// Pins the calling thread to the processors of a mask (bit n = processor n).
#include <cstdint>

namespace platform {

int processorCount();
bool pinCurrentThread(std::uint64_t mask);

} // namespace platform
