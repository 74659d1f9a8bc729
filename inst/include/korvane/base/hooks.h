/*  Progress messages and interruption for korvane's long computations.
 *
 *  Plain C++ (no R headers).  Every engine takes one Hooks object from its
 *  caller and reports the work it does through tick(): after every
 *  kInterruptEvery units of work (edges or vertices touched, distances
 *  computed, tree nodes visited) the interrupt function runs, and it may
 *  throw to abandon the computation.  say() formats a progress message
 *  and hands it to the message function when one is set; stage() and
 *  loop() report the fraction of the computation done to the progress
 *  function (a progress bar) when one is set.
 *
 *  Hooks belong to the thread that created them: code running on worker
 *  threads never calls tick() or say(); the thread that owns the hooks
 *  reports the workers' progress for them.
 */

#ifndef KORVANE_BASE_HOOKS_H
#define KORVANE_BASE_HOOKS_H

#include <algorithm>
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
    typedef void (*progress_fn)(void*, double);

    Hooks() = default;
    Hooks(interrupt_fn interrupt, void* interrupt_data, message_fn message,
          void* message_data, progress_fn progress = nullptr, void* progress_data = nullptr)
        : interrupt_(interrupt), interrupt_data_(interrupt_data),
          message_(message), message_data_(message_data),
          progress_(progress), progress_data_(progress_data)
    {
    }

    /* Progress of the whole computation.  A computation is a sequence of
     * stages; stage(lo, hi) starts one that covers the fractions lo .. hi
     * of the whole, and loop(done, total) reports that `done` of its
     * `total` steps are done.  The progress function gets the fraction of
     * the whole, each hundredth of it at most once. */
    void stage(double lo, double hi)
    {
        lo_ = lo;
        hi_ = hi;
        show(lo);
    }

    void loop(std::int64_t done, std::int64_t total)
    {
        if (!progress_ || total <= 0) return;
        show(lo_ + (hi_ - lo_) * (double)done / (double)total);
    }

    /* Counts `work` units and runs the interrupt function once enough
     * have added up since the last time. */
    void tick(std::int64_t work)
    {
        done_ += work;
        if (!interrupt_) return;
        work_ += work;
        if (work_ >= every_) {
            work_ = 0;
            interrupt_(interrupt_data_);
        }
    }

    /* Units of work counted by tick() so far.  The work a computation
     * does on one thread is a fixed function of its input (the workers of
     * a larger pool report theirs in batches, some after the calling
     * thread's last tick). */
    std::int64_t work_done() const { return done_; }

    /* Runs the interrupt function now. */
    void interrupt() const
    {
        if (interrupt_) interrupt_(interrupt_data_);
    }

    /* Hooks that only interrupt, through `interrupt` (for work whose
     * messages and progress nobody should see), every `every` units. */
    static Hooks interrupt_only(interrupt_fn interrupt, void* data,
                                std::int64_t every = kInterruptEvery)
    {
        Hooks h(interrupt, data, nullptr, nullptr);
        h.every_ = every;
        return h;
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
    progress_fn progress_ = nullptr;
    void* progress_data_ = nullptr;
    std::int64_t work_ = 0;  /* since the last interrupt */
    std::int64_t done_ = 0;  /* in all */
    std::int64_t every_ = kInterruptEvery;
    double lo_ = 0.0, hi_ = 1.0;
    int shown_ = -1;  /* hundredths last shown */

    void show(double fraction)
    {
        if (!progress_) return;
        const int h = (int)(100.0 * std::min(1.0, std::max(0.0, fraction)));
        if (h <= shown_) return;
        shown_ = h;
        progress_(progress_data_, h / 100.0);
    }
};

} /* namespace korvane */

#endif
