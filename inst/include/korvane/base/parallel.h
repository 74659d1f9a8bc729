/*  Worker threads for korvane's parallel loops.
 *
 *  Plain C++ (no R headers).  A ThreadPool lives for one computation: for
 *  n_threads > 1 it starts usable_threads(n_threads) worker threads: as
 *  many as asked, but no more than the machine has cores, since threads
 *  beyond them only wait for one (the results do not depend on the
 *  number).  run() splits a range
 *  of indices into chunks that the workers take in turn; results must be
 *  written per index (or combined by an order-free rule such as a minimum
 *  under a total order), so that they do not depend on which thread ran
 *  which chunk.  With one thread, and for a loop of a single chunk, the
 *  calling thread runs the chunks itself (no hand-over between threads,
 *  whose cost on a busy machine would add up over many short loops).
 *
 *  The calling thread owns the hooks and is the only one that calls them:
 *  while the workers run a loop it looks at the interrupt every
 *  kWatchMilliseconds (and shows the loop's progress), however long the
 *  chunks; a loop it runs itself ticks the hooks after each chunk and at
 *  every report() of the body (long bodies report their work as they go,
 *  through a WorkCounter).  When the interrupt throws, the
 *  remaining chunks are abandoned, the workers stop at the next report()
 *  of the body or at the end of the chunk in hand, and the exception
 *  leaves run().  An exception thrown by the loop body on any thread does
 *  the same, and the first one is rethrown on the calling thread.  The
 *  destructor stops and joins the workers, so a pool left by an exception
 *  cleans up after itself.
 */

#ifndef KORVANE_BASE_PARALLEL_H
#define KORVANE_BASE_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "korvane/base/hooks.h"

namespace korvane {

/* Upper limit on the threads a caller may ask for. */
constexpr int kMaxThreads = 1024;

/* The threads a pool starts for n_threads asked: at least 1, at most the
 * cores the machine reports (all of those asked when it reports none). */
inline int usable_threads(int n_threads)
{
    const int cores = (int)std::thread::hardware_concurrency();
    const int top = cores > 0 ? std::min(cores, kMaxThreads) : kMaxThreads;
    return std::max(1, std::min(n_threads, top));
}

/* Points per chunk of the builders' parallel loops over points. */
constexpr std::int64_t kPointGrain = 256;

/* Elements per chunk of the loops that only copy or convert arrays (the
 * edges and core distances of a result, say): each element costs a few
 * nanoseconds, and a chunk is worth handing to another thread only when
 * it holds many. */
constexpr std::int64_t kArrayCopyGrain = 1 << 16;

/* Milliseconds between two looks of the calling thread at the interrupt
 * while the workers run a loop: a small share of the second within which
 * an interrupt or a time limit is to be answered. */
constexpr int kWatchMilliseconds = 10;

/* The steps of a loop as the progress bar counts them: its indices are
 * steps `before` .. `before` + n - 1 of `total` (total 0: the loop shows
 * no progress). */
struct LoopProgress
{
    std::int64_t before = 0, total = 0;
};

class ThreadPool
{
public:
    /* Body of a loop: runs the indices begin .. end-1 on the thread with
     * number `slot` (0 .. size() - 1; slots index per-thread scratch
     * space, and no two threads run the same slot at once). */
    typedef std::function<void(std::int64_t begin, std::int64_t end, int slot)> Body;

    explicit ThreadPool(int n_threads)
        : size_(usable_threads(n_threads))
    {
        if (size_ == 1) return;
        workers_.reserve(size_);
        try {
            for (int s = 0; s < size_; ++s)
                workers_.emplace_back([this, s] { work(s); });
        } catch (...) {
            stop_all();
            throw;
        }
    }

    ~ThreadPool() { stop_all(); }

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    /* Number of threads that run a loop's chunks. */
    int size() const { return size_; }

    /* Work a loop body has done beyond its indices' fixed count (nodes
     * and points a search looked at, say), from any thread.  On the
     * calling thread it goes to the hooks at once (so that a body that
     * reports after every search is interruptible between searches,
     * however long its chunk); on a worker it is where the worker stops
     * once the loop is abandoned. */
    void report(std::int64_t work)
    {
        if (std::this_thread::get_id() == owner_) {
            if (hooks_) hooks_->tick(work);
        } else if (cancel_.load(std::memory_order_relaxed)) {
            throw Abandoned();
        }
    }

    /* Runs body over 0 .. n-1 in chunks of `grain` indices; each index
     * counts `work_per_index` units of work toward the hooks' cadence
     * where the calling thread runs the chunks itself. */
    void run(std::int64_t n, std::int64_t grain, std::int64_t work_per_index, Hooks& hooks,
             const Body& body, LoopProgress shown = LoopProgress())
    {
        if (n <= 0) return;
        const HooksInUse in_use(*this, hooks);
        grain = std::max<std::int64_t>(1, grain);
        if (size_ == 1 || n <= grain) {
            for (std::int64_t b = 0; b < n; b += grain) {
                const std::int64_t e = std::min(n, b + grain);
                body(b, e, 0);
                hooks.tick((e - b) * work_per_index);
                if (shown.total > 0) hooks.loop(shown.before + e, shown.total);
            }
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            body_ = &body;
            n_ = n;
            grain_ = grain;
            next_.store(0);
            finished_.store(0);
            cancel_.store(false);
            error_ = nullptr;
            busy_ = size_;
            ++generation_;
        }
        wake_.notify_all();
        try {
            watch(hooks, shown);
        } catch (...) {
            cancel_.store(true);
            wait_workers();
            throw;
        }
        if (error_) std::rethrow_exception(error_);
    }

private:
    /* Thrown by report() on a worker of an abandoned loop. */
    struct Abandoned
    {
    };

    /* The hooks of the loop that runs, for report(), while it runs. */
    struct HooksInUse
    {
        ThreadPool& pool;
        Hooks* outer;
        HooksInUse(ThreadPool& p, Hooks& h) : pool(p), outer(p.hooks_) { p.hooks_ = &h; }
        ~HooksInUse() { pool.hooks_ = outer; }
    };

    typedef std::chrono::steady_clock Clock;

    int size_;
    std::thread::id owner_ = std::this_thread::get_id(); /* the calling thread */
    Hooks* hooks_ = nullptr;                             /* those of the current loop */
    Clock::time_point looked_ = Clock::now();            /* the last look at the interrupt */
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;   /* workers: a new loop, or stop */
    std::condition_variable done_;   /* caller: all workers finished */
    const Body* body_ = nullptr;
    std::int64_t n_ = 0, grain_ = 1;
    std::atomic<std::int64_t> next_{0};
    std::atomic<std::int64_t> finished_{0}; /* indices of chunks done */
    std::atomic<bool> cancel_{false};
    std::exception_ptr error_;
    int busy_ = 0;
    std::uint64_t generation_ = 0;
    bool stop_ = false;

    /* Waits for the workers to finish the loop, looking at the interrupt
     * (and showing progress) every kWatchMilliseconds, counted across
     * loops, so that a computation of many short loops looks too. */
    void watch(Hooks& hooks, const LoopProgress& shown)
    {
        const std::chrono::milliseconds every(kWatchMilliseconds);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (done_.wait_until(lock, looked_ + every, [this] { return busy_ == 0; })) break;
            lock.unlock();
            look(hooks);
            if (shown.total > 0) hooks.loop(shown.before + finished_.load(), shown.total);
            lock.lock();
        }
        body_ = nullptr;
        lock.unlock();
        if (Clock::now() >= looked_ + every) look(hooks);
    }

    void look(Hooks& hooks)
    {
        looked_ = Clock::now();
        hooks.interrupt();
    }

    void record_error(std::exception_ptr e)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = e;
        cancel_.store(true);
    }

    void wait_workers()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        body_ = nullptr;
    }

    void work(int slot)
    {
        std::uint64_t seen = 0;
        for (;;) {
            const Body* body;
            std::int64_t n, grain;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this, seen] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
                body = body_;
                n = n_;
                grain = grain_;
            }
            for (;;) {
                if (cancel_.load()) break;
                const std::int64_t b = next_.fetch_add(grain);
                if (b >= n) break;
                const std::int64_t e = std::min(n, b + grain);
                try {
                    (*body)(b, e, slot);
                } catch (const Abandoned&) {
                    break;
                } catch (...) {
                    record_error(std::current_exception());
                    break;
                }
                finished_.fetch_add(e - b, std::memory_order_relaxed);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (--busy_ == 0) done_.notify_one();
            }
        }
    }

    void stop_all()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_)
            if (t.joinable()) t.join();
        workers_.clear();
    }
};

/* Work that a loop body's WorkCounter collects before it reports it: a
 * fraction of the interrupt cadence, so that the calling thread checks
 * for interrupts within its chunks and the workers of an abandoned loop
 * stop soon, and large enough that the reports are rare next to the work
 * itself. */
constexpr std::int64_t kReportBatch = kInterruptEvery / 64;

/* Counts the work of one run of a loop body and reports it to the pool
 * in batches (see ThreadPool::report()); flush() at the end of the body
 * reports the rest. */
class WorkCounter
{
public:
    explicit WorkCounter(ThreadPool& pool) : pool_(pool) {}

    void add(std::int64_t work)
    {
        work_ += work;
        if (work_ >= kReportBatch) flush();
    }

    void flush()
    {
        const std::int64_t w = work_;
        work_ = 0;
        if (w) pool_.report(w);
    }

private:
    ThreadPool& pool_;
    std::int64_t work_ = 0;
};

/* Bytes of one cache line, at least. */
constexpr std::size_t kCacheLine = 64;

/* One thread's state, kept a cache line away from its neighbours' so that
 * threads writing their own state do not invalidate each other's caches
 * (false sharing). */
template <class T>
struct Padded
{
    char before[kCacheLine];
    T value;
    char after[kCacheLine];

    explicit Padded(const T& v) : before(), value(v), after() {}
};

/* One copy of `init` per thread of `pool`, indexed by slot. */
template <class T>
std::vector<Padded<T>> per_thread(const ThreadPool& pool, const T& init)
{
    return std::vector<Padded<T>>(pool.size(), Padded<T>(init));
}

} /* namespace korvane */

#endif
