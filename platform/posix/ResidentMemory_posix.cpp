#include "platform/ResidentMemory.h"

#include <cstdio>
#include <unistd.h>

namespace platform {

long long residentMemoryKb()
{
    // The second field of statm is the resident set in pages.
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    long long size = 0, resident = 0;
    const int n = std::fscanf(f, "%lld %lld", &size, &resident);
    std::fclose(f);
    if (n != 2)
        return 0;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace platform
