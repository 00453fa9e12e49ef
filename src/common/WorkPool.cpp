#include "common/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <exception>

struct WorkPool::Batch {
    std::span<const std::function<void()>> tasks;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t done = 0;  // under mutex
    std::exception_ptr failure;
};

WorkPool& WorkPool::Shared() {
    static WorkPool pool(std::max(1U, std::thread::hardware_concurrency()) - 1);
    return pool;
}

WorkPool::WorkPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this](std::stop_token stop) { work(stop); });
}

WorkPool::~WorkPool() {
    for (auto& thread : threads_) thread.request_stop();
    wake_.notify_all();
    threads_.clear();
}

void WorkPool::run(std::span<const std::function<void()>> tasks) {
    if (tasks.empty()) return;
    auto batch = std::make_shared<Batch>();
    batch->tasks = tasks;
    const std::size_t offers = std::min(tasks.size() - 1, threads_.size());
    if (offers > 0) {
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < offers; ++i) offers_.push_back(batch);
        }
        if (offers == 1)
            wake_.notify_one();
        else
            wake_.notify_all();
    }
    help(*batch);
    std::unique_lock lock(batch->mutex);
    batch->ended.wait(lock, [&] { return batch->done == tasks.size(); });
    if (batch->failure) std::rethrow_exception(batch->failure);
}

void WorkPool::help(Batch& batch) {
    for (std::size_t i = batch.next++; i < batch.tasks.size(); i = batch.next++) {
        std::exception_ptr failure;
        try {
            batch.tasks[i]();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(batch.mutex);
        if (failure && !batch.failure) batch.failure = failure;
        if (++batch.done == batch.tasks.size()) batch.ended.notify_all();
    }
}

void WorkPool::work(std::stop_token stop) {
    for (;;) {
        std::shared_ptr<Batch> batch;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return !offers_.empty(); })) return;
            batch = std::move(offers_.front());
            offers_.pop_front();
        }
        help(*batch);
    }
}
