#include "common/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include <openssl/crypto.h>

struct WorkPool::Batch {
    std::span<const std::function<void()>> tasks;
    // The task of a job, which the batch keeps: its starter does not wait there for it.
    std::function<void()> owned;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t done = 0;  // under mutex
    std::exception_ptr failure;
};

namespace {

// OpenSSL sets itself up on first use and then registers its clean-up for the program's exit.
// First used on a pool thread, that clean-up would run before the shared pool's threads end, and
// the per-thread state OpenSSL keeps for each of them (its error queue) would be left behind.
// Set up before the pool exists, its clean-up runs after the pool has been joined.
std::size_t AfterCryptoIsSetUp(std::size_t threads) {
    OPENSSL_init_crypto(0, nullptr);
    return threads;
}

}  // namespace

WorkPool& WorkPool::Shared() {
    static WorkPool pool(AfterCryptoIsSetUp(std::max(1U, std::thread::hardware_concurrency()) - 1));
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

WorkPool::Job WorkPool::start(std::function<void()> task) {
    auto batch = std::make_shared<Batch>();
    batch->owned = std::move(task);
    batch->tasks = std::span<const std::function<void()>>(&batch->owned, 1);
    if (!threads_.empty()) {
        {
            std::lock_guard lock(mutex_);
            offers_.push_back(batch);
        }
        wake_.notify_one();
    }
    return Job(std::move(batch));
}

WorkPool::Job::~Job() {
    if (!batch_) return;
    try {
        wait();
    } catch (...) {
    }
}

WorkPool::Job& WorkPool::Job::operator=(Job&& other) noexcept {
    if (this != &other) {
        if (batch_) {
            try {
                wait();
            } catch (...) {
            }
        }
        batch_ = std::move(other.batch_);
    }
    return *this;
}

bool WorkPool::Job::ready() const {
    if (!batch_) return false;
    std::lock_guard lock(batch_->mutex);
    return batch_->done == batch_->tasks.size();
}

void WorkPool::Job::wait() {
    if (!batch_) return;
    const std::shared_ptr<Batch> batch = std::move(batch_);
    help(*batch);
    std::unique_lock lock(batch->mutex);
    batch->ended.wait(lock, [&] { return batch->done == batch->tasks.size(); });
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
