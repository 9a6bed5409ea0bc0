#pragma once

#include <sys/resource.h>

namespace qel::test
{

/** Makes every file write of this process stop at a size limit, as a full disk would; the
    signal that would end the process is ignored, so the write comes up short instead. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes);
    ~ScopedFileSizeLimit();

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

} // namespace qel::test
