/*
 * Reports the processor count from GetSystemInfo and pins the calling thread with a mask in which
 * bit i selects processor i.
 */
#include "platform/ThreadAffinity.h"

#include <windows.h>

namespace platform {

int processorCount()
{
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

bool pinCurrentThread(std::uint64_t mask)
{
    // SetThreadAffinityMask returns the previous mask, or zero on failure.
    return SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(mask)) != 0;
}

} // namespace platform
