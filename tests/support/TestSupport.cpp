#include "support/TestSupport.h"

#include <gtest/gtest.h>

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

std::unique_ptr<QelHarmonizerPluginAudioProcessor> makeStandaloneProcessor()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    return std::unique_ptr<QelHarmonizerPluginAudioProcessor> (
        static_cast<QelHarmonizerPluginAudioProcessor*> (createPluginFilter()));
}

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* p : processor.getParameters())
    {
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (p); withId != nullptr && withId->getParameterID() == id)
        {
            withId->setValueNotifyingHost (withId->convertTo0to1 (value));
            return;
        }
    }
    ADD_FAILURE() << "no parameter " << id;
}

float getParameter (QelHarmonizerPluginAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

void setVoices (juce::AudioProcessor& processor, std::array<int, 4> intervals, std::array<int, 4> cents, std::array<bool, 4> mutes)
{
    const char* letters[] = { "A", "B", "C", "D" };
    for (size_t v = 0; v < 4; ++v)
    {
        setParameter (processor, juce::String ("INTERVAL_") + letters[v], (float) intervals[v]);
        setParameter (processor, juce::String ("CENTS_") + letters[v], (float) cents[v]);
        setParameter (processor, juce::String ("MUTE_") + letters[v], mutes[v] ? 1.0f : 0.0f);
    }
}

std::vector<float> process (juce::AudioProcessor& processor, const std::vector<float>& input, int blockSize, int numChannels)
{
    std::vector<float> output (input.size());
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (size_t offset = 0; offset < input.size(); offset += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - offset);
        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + offset, n);
        midi.clear();
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, output.begin() + (long) offset);
    }
    return output;
}

std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> s ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return s;
}

juce::File testHome()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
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

void clearUserFolders()
{
    testHome().getChildFile (".config").deleteRecursively();
    testHome().getChildFile ("Music").deleteRecursively();
}

namespace
{
struct Counts
{
    int allocations = 0;
    int ioCalls = 0;
};

thread_local Counts* activeCounts = nullptr;

inline void countAllocation() noexcept
{
    if (activeCounts != nullptr)
        ++activeCounts->allocations;
}

inline void countIo() noexcept
{
    if (activeCounts != nullptr)
        ++activeCounts->ioCalls;
}
} // namespace

RealtimeViolationCounter::RealtimeViolationCounter()
{
    activeCounts = new Counts();
}

RealtimeViolationCounter::~RealtimeViolationCounter()
{
    auto* c = activeCounts;
    activeCounts = nullptr;
    delete c;
}

int RealtimeViolationCounter::allocations() const { return activeCounts->allocations; }
int RealtimeViolationCounter::ioCalls() const { return activeCounts->ioCalls; }

bool RealtimeViolationCounter::watchesLibraryCalls()
{
    return QEL_WATCH_LIBC != 0;
}

void pumpFor (int ms)
{
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms; juce::Time::getMillisecondCounter() < end;)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        if (condition())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    return condition();
}

} // namespace qel::test

//==============================================================================
// operator new in every build.
void* operator new (std::size_t size)
{
    qel::test::countAllocation();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    qel::test::countAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }

void* operator new (std::size_t size, std::align_val_t align)
{
    qel::test::countAllocation();
    void* p = nullptr;
    if (posix_memalign (&p, std::max (sizeof (void*), static_cast<std::size_t> (align)), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t align) { return operator new (size, align); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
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
