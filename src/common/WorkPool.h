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

private:
    struct Batch;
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
