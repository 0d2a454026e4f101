/*
 * Reports the number of online processors, at least 1, and pins the calling thread to the CPUs
 * whose bits are set in a 64-bit mask.
 */
#include "platform/ThreadAffinity.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

int processorCount()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

bool pinCurrentThread(std::uint64_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Bit i selects CPU i, so only CPUs 0 to 63 can be named; for example, mask 0x5 selects CPUs 0
    // and 2.
    for (int i = 0; i < 64; ++i) {
        if (mask & (std::uint64_t(1) << i))
            CPU_SET(i, &set);
    }
    return ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

} // namespace platform
