#pragma once
// The process's resident memory, for the figures the station logs after each passage.

namespace platform {

// Kilobytes of resident memory; 0 when the system does not tell.
long long residentMemoryKb();

} // namespace platform
