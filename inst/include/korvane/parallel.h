/*  Worker threads for korvane's parallel loops.
 *
 *  Plain C++ (no R headers).  A ThreadPool lives for one computation: it
 *  starts n_threads - 1 worker threads, and the calling thread works
 *  alongside them.  run() splits a range of indices into chunks that the
 *  threads take in turn; results must be written per index (or combined
 *  by an order-free rule such as a minimum under a total order), so that
 *  they do not depend on which thread ran which chunk.
 *
 *  Only the calling thread reports progress: after each chunk it ran
 *  itself it calls hooks.tick(), whose interrupt may throw.  Then the
 *  remaining chunks are abandoned, the workers finish the chunk in hand,
 *  and the exception leaves run().  An exception thrown by the loop body
 *  on any thread does the same, and the first one is rethrown on the
 *  calling thread.  The destructor stops and joins the workers, so a
 *  pool left by an exception cleans up after itself.
 */

#ifndef KORVANE_PARALLEL_H
#define KORVANE_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hooks.h"

namespace korvane {

/* Upper limit on the threads of one pool. */
constexpr int kMaxThreads = 1024;

/* Points per chunk of the builders' parallel loops over points. */
constexpr std::int64_t kPointGrain = 256;

class ThreadPool
{
public:
    /* Body of a loop: runs the indices begin .. end-1 on the thread with
     * number `slot` (0 is the calling thread; slots index per-thread
     * scratch space). */
    typedef std::function<void(std::int64_t begin, std::int64_t end, int slot)> Body;

    explicit ThreadPool(int n_threads)
        : size_(std::max(1, std::min(n_threads, kMaxThreads)))
    {
        workers_.reserve(size_ - 1);
        try {
            for (int s = 1; s < size_; ++s)
                workers_.emplace_back([this, s] { work(s); });
        } catch (...) {
            stop_all();
            throw;
        }
    }

    ~ThreadPool() { stop_all(); }

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    /* Number of threads, the calling one included. */
    int size() const { return size_; }

    /* Work a loop body has done beyond its indices' fixed count (nodes
     * and points a search looked at, say), from any thread.  On the
     * calling thread it goes to the hooks at once, with what the workers
     * reported since (so a body that reports after every search is
     * interruptible between searches, however long its chunk); a worker's
     * is added to what the calling thread reports next. */
    void report(std::int64_t work)
    {
        if (hooks_ && std::this_thread::get_id() == owner_)
            hooks_->tick(work + reported_.exchange(0));
        else
            reported_.fetch_add(work, std::memory_order_relaxed);
    }

    /* Runs body over 0 .. n-1 in chunks of `grain` indices; each index
     * counts `work_per_index` units of work toward the hooks' cadence. */
    void run(std::int64_t n, std::int64_t grain, std::int64_t work_per_index,
             Hooks& hooks, const Body& body)
    {
        if (n <= 0) return;
        hooks_ = &hooks;
        grain = std::max<std::int64_t>(1, grain);
        if (size_ == 1 || n <= grain) {
            for (std::int64_t b = 0; b < n; b += grain) {
                const std::int64_t e = std::min(n, b + grain);
                body(b, e, 0);
                hooks.tick((e - b) * work_per_index + reported_.exchange(0));
            }
            return;
        }

        {
            std::lock_guard<std::mutex> lock(mutex_);
            body_ = &body;
            n_ = n;
            grain_ = grain;
            next_.store(0);
            cancel_.store(false);
            error_ = nullptr;
            busy_ = size_ - 1;
            ++generation_;
        }
        wake_.notify_all();

        /* the calling thread takes chunks too, and checks for interrupts */
        try {
            for (;;) {
                if (cancel_.load()) break;
                const std::int64_t b = next_.fetch_add(grain);
                if (b >= n) break;
                const std::int64_t e = std::min(n, b + grain);
                try {
                    body(b, e, 0);
                } catch (...) {
                    record_error(std::current_exception());
                    break;
                }
                hooks.tick((e - b) * work_per_index + reported_.exchange(0));
            }
        } catch (...) {
            cancel_.store(true);
            wait_workers();
            throw;
        }
        wait_workers();
        if (error_) std::rethrow_exception(error_);
    }

private:
    int size_;
    std::thread::id owner_ = std::this_thread::get_id(); /* the calling thread */
    Hooks* hooks_ = nullptr;                             /* those of the current loop */
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;   /* workers: a new loop, or stop */
    std::condition_variable done_;   /* caller: all workers finished */
    const Body* body_ = nullptr;
    std::int64_t n_ = 0, grain_ = 1;
    std::atomic<std::int64_t> next_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<std::int64_t> reported_{0};
    std::exception_ptr error_;
    int busy_ = 0;
    std::uint64_t generation_ = 0;
    bool stop_ = false;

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
                try {
                    (*body)(b, std::min(n, b + grain), slot);
                } catch (...) {
                    record_error(std::current_exception());
                    break;
                }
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
 * for interrupts within its chunks, and large enough that the workers'
 * reports are rare next to the work itself. */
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
