/*  Progress messages and interruption for korvane's long computations.
 *
 *  Plain C++ (no R headers).  Every engine takes one Hooks object from its
 *  caller and reports the work it does through tick(): after every
 *  kInterruptEvery units of work (edges or vertices touched, distances
 *  computed, tree nodes visited) the interrupt function runs, and it may
 *  throw to abandon the computation.  say() formats a progress message
 *  and hands it to the message function when one is set.
 *
 *  Hooks belong to the thread that created them: code running on worker
 *  threads never calls tick() or say(); the thread that owns the hooks
 *  reports the workers' progress for them.
 */

#ifndef KORVANE_HOOKS_H
#define KORVANE_HOOKS_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace korvane {

/* Units of work between two calls of the interrupt function. */
constexpr std::int64_t kInterruptEvery = std::int64_t(1) << 20;

class Hooks
{
public:
    typedef void (*interrupt_fn)(void*);
    typedef void (*message_fn)(void*, const char*);

    Hooks() = default;
    Hooks(interrupt_fn interrupt, void* interrupt_data, message_fn message,
          void* message_data)
        : interrupt_(interrupt), interrupt_data_(interrupt_data),
          message_(message), message_data_(message_data)
    {
    }

    /* Counts `work` units and runs the interrupt function once enough
     * have added up since the last time. */
    void tick(std::int64_t work)
    {
        if (!interrupt_) return;
        work_ += work;
        if (work_ >= kInterruptEvery) {
            work_ = 0;
            interrupt_(interrupt_data_);
        }
    }

    void say(const char* fmt, ...) const
    {
        if (!message_) return;
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        message_(message_data_, buf);
    }

private:
    interrupt_fn interrupt_ = nullptr;
    void* interrupt_data_ = nullptr;
    message_fn message_ = nullptr;
    void* message_data_ = nullptr;
    std::int64_t work_ = 0;
};

} /* namespace korvane */

#endif
