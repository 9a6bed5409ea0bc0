// The test support's Linux side: the test HOME, a full disk, and the C library's allocation and
// I/O entry points watched for the RealtimeViolationCounter.
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

// Sanitizers own malloc and the I/O calls themselves; without them those are watched too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QEL_WATCH_LIBC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QEL_WATCH_LIBC 0
#endif
#endif
#ifndef QEL_WATCH_LIBC
#define QEL_WATCH_LIBC 1
#endif

namespace qel::test
{

juce::File makeTestHome()
{
    char homeTemplate[] = "/tmp/qeltest-home-XXXXXX";
    const char* home = mkdtemp (homeTemplate);
    if (home == nullptr)
        return {};
    setenv ("HOME", home, 1);

    // Without a DISPLAY the X libraries try ":0", where another test's short-lived X server may sit;
    // when that server stops, the connection dies and takes the process with it. Tests that need a
    // window start their own server and name it; everything else runs without one.
    setenv ("DISPLAY", ":65000", 0);
    return juce::File (home);
}

juce::File userHome()
{
    return testHome();
}

bool runsUnderWine()
{
    return false;
}

void clearUserFolders()
{
    testHome().getChildFile (".config").deleteRecursively();
    testHome().getChildFile ("Music").deleteRecursively();
}

ScopedFileSizeLimit::ScopedFileSizeLimit (rlim_t bytes)
{
    previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    getrlimit (RLIMIT_FSIZE, &previous);
    rlimit limit { bytes, previous.rlim_max };
    setrlimit (RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);
}

struct ScopedFailingSave::Cause
{
    ScopedFileSizeLimit limit;
};

ScopedFailingSave::ScopedFailingSave (const juce::File& file)
    : cause (new Cause { ScopedFileSizeLimit ((rlim_t) file.getSize() + 10) })
{
}

ScopedFailingSave::~ScopedFailingSave() = default;

bool RealtimeViolationCounter::watchesLibraryCalls()
{
    return QEL_WATCH_LIBC != 0;
}

} // namespace qel::test

//==============================================================================
void* operator new (std::size_t size, std::align_val_t align)
{
    qel::test::countAllocation();
    void* p = nullptr;
    if (posix_memalign (&p, std::max (sizeof (void*), static_cast<std::size_t> (align)), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t align) { return operator new (size, align); }

void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

//==============================================================================
// Without sanitizers the C library's allocation and I/O entry points are watched too:
// JUCE's buffers use malloc directly, and file or socket calls must never happen on the audio thread.
#if QEL_WATCH_LIBC
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);

    void* malloc (size_t size)
    {
        qel::test::countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size)
    {
        qel::test::countAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t size)
    {
        qel::test::countAllocation();
        return __libc_realloc (p, size);
    }

    static int openAt (int dirfd, const char* path, int flags, va_list args)
    {
        qel::test::countIo();
        mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (args, int) : 0;
        return (int) syscall (SYS_openat, dirfd, path, flags, mode);
    }

    int open (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const int r = openAt (AT_FDCWD, path, flags, args);
        va_end (args);
        return r;
    }

    int open64 (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const int r = openAt (AT_FDCWD, path, flags, args);
        va_end (args);
        return r;
    }

    int openat (int dirfd, const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const int r = openAt (dirfd, path, flags, args);
        va_end (args);
        return r;
    }

    ssize_t write (int fd, const void* buf, size_t n)
    {
        qel::test::countIo();
        return syscall (SYS_write, fd, buf, n);
    }

    ssize_t writev (int fd, const struct iovec* iov, int count)
    {
        qel::test::countIo();
        return syscall (SYS_writev, fd, iov, count);
    }

    int connect (int fd, const struct sockaddr* addr, socklen_t len)
    {
        qel::test::countIo();
        return (int) syscall (SYS_connect, fd, addr, len);
    }

    ssize_t send (int fd, const void* buf, size_t n, int flags)
    {
        qel::test::countIo();
        return syscall (SYS_sendto, fd, buf, n, flags, nullptr, 0);
    }

    ssize_t sendto (int fd, const void* buf, size_t n, int flags, const struct sockaddr* addr, socklen_t len)
    {
        qel::test::countIo();
        return syscall (SYS_sendto, fd, buf, n, flags, addr, len);
    }
}
#endif
