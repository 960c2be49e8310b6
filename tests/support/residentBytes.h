#pragma once
// The pages of this process in memory (/proc/self/statm), in bytes; 0 where
// there is no such file.

#include <cstddef>
#include <fstream>

inline std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (!(statm >> size >> resident)) {
        return 0;
    }
    return resident * 4096;
}
