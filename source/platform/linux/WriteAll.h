#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace qel::platform
{

/** Writes every byte to an open file, through interruptions and short writes; false on an error. */
inline bool writeAll (int fd, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto n = ::write (fd, data, numBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;

        data += n;
        numBytes -= (size_t) n;
    }
    return true;
}

} // namespace qel::platform
