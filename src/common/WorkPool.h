#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// Runs tasks side by side on threads shared by the whole process, as many as the machine has
// cores. The thread that asks runs tasks of its own batch too, so a batch always makes progress
// however busy the pool is, and a task may itself run a batch.
//
// A task may also be started to run beside the thread that starts it (start): the thread that
// waits for it runs it itself when no thread of the pool has taken it yet, so a wait from inside
// a task never waits for a thread that the pool has not got free.
//
// Several scan threads hand their batches to the one pool: the machine's cores are shared out
// among them instead of each thread starting threads of its own.
class WorkPool {
public:
    // The process's pool, started on first use.
    static WorkPool& Shared();

    // threads: the pool's own threads (the asking thread comes on top); 0 runs every batch on
    // the thread that asks.
    explicit WorkPool(std::size_t threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Runs every task and returns when all have ended. The first exception a task throws is
    // thrown here once all have ended.
    void run(std::span<const std::function<void()>> tasks);

    // How many threads of its own the pool has.
    std::size_t threadCount() const { return threads_.size(); }

private:
    struct Batch;

public:
    // A task started beside the thread that started it. Ending it (destroyed or assigned over)
    // without asking waits for the task, as wait does, and drops what it threw.
    class Job {
    public:
        Job() = default;
        ~Job();
        Job(Job&& other) noexcept = default;
        Job& operator=(Job&& other) noexcept;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

        // Whether a task was started and not waited for yet.
        bool valid() const { return batch_ != nullptr; }
        // Whether the task has ended (without waiting). False when there is none.
        bool ready() const;
        // Runs the task on this thread when no thread has taken it yet, else waits until it has
        // ended; throws what it threw. Leaves the job empty.
        void wait();

    private:
        friend class WorkPool;
        explicit Job(std::shared_ptr<Batch> batch) : batch_(std::move(batch)) {}
        std::shared_ptr<Batch> batch_;
    };

    // Offers the task to the pool's threads and returns at once; a pool without threads leaves
    // it to the one that waits for it.
    Job start(std::function<void()> task);

private:
    void work(std::stop_token stop);
    // Runs tasks of the batch until none is left to take.
    static void help(Batch& batch);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    // Batches with tasks not yet taken, each listed once per thread it may still use.
    std::deque<std::shared_ptr<Batch>> offers_;
    // Last: joined first, while what the threads use is still there.
    std::vector<std::jthread> threads_;
};
