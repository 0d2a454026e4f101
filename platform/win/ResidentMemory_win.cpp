/*
 * Returns this process's working set in kilobytes, or 0 when the memory counters cannot be read.
 */
#include "platform/ResidentMemory.h"

#include <windows.h>
#include <psapi.h>

namespace platform {

long long residentMemoryKb()
{
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<long long>(counters.WorkingSetSize / 1024);
}

} // namespace platform
