#include "common/WorkPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::vector<std::function<void()>> Tasks(std::size_t count,
                                         const std::function<void(std::size_t)>& task) {
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < count; ++i) tasks.emplace_back([task, i] { task(i); });
    return tasks;
}

}  // namespace

// Every task runs once, side by side where the pool has threads; a pool without threads runs
// them all on the asking thread; batches of several threads share one pool.
TEST(WorkPool, RunsEveryTaskOnceAndSideBySide) {
    for (const std::size_t threads : {0u, 1u, 3u}) {
        WorkPool pool(threads);
        std::vector<std::atomic<int>> runs(50);
        pool.run(Tasks(runs.size(), [&](std::size_t i) { ++runs[i]; }));
        for (const auto& count : runs) EXPECT_EQ(count.load(), 1) << threads << " threads";
    }
    // Four tasks that each wait for all the others end only if they run at once: the pool's
    // three threads and the one that asks.
    WorkPool pool(3);
    std::latch all(4);
    std::set<std::thread::id> ran;
    std::mutex mutex;
    pool.run(Tasks(4, [&](std::size_t) {
        {
            std::lock_guard lock(mutex);
            ran.insert(std::this_thread::get_id());
        }
        all.arrive_and_wait();
    }));
    EXPECT_EQ(ran.size(), 4u);
    EXPECT_TRUE(ran.count(std::this_thread::get_id()));

    // Threads that ask at once, and a task that runs a batch of its own, all get their tasks
    // done even where every thread of the pool is taken.
    std::atomic<int> done{0};
    std::vector<std::jthread> askers;
    for (int a = 0; a < 4; ++a)
        askers.emplace_back([&] {
            pool.run(
                Tasks(6, [&](std::size_t) { pool.run(Tasks(3, [&](std::size_t) { ++done; })); }));
        });
    askers.clear();
    EXPECT_EQ(done.load(), 4 * 6 * 3);
}

// A task that throws does not keep the others from running; the batch throws once all have
// ended.
TEST(WorkPool, AFailedTaskIsThrownAfterTheOthersHaveEnded) {
    WorkPool pool(2);
    std::atomic<int> ended{0};
    auto tasks = Tasks(8, [&](std::size_t i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        ++ended;
        if (i == 2) throw std::runtime_error("task 2 failed");
    });
    EXPECT_THROW(pool.run(tasks), std::runtime_error);
    EXPECT_EQ(ended.load(), 8);
    pool.run({});
}

// A started job runs on a thread of the pool beside the one that started it; where no thread of
// the pool is free (or the pool has none), the thread that waits for it runs it, so tasks that
// wait for jobs of their own get through on a pool whose every thread they take.
TEST(WorkPool, AStartedJobRunsBesideOrOnTheThreadThatWaits) {
    {
        WorkPool pool(1);
        std::promise<std::thread::id> ran;
        auto where = ran.get_future();
        WorkPool::Job job = pool.start([&] { ran.set_value(std::this_thread::get_id()); });
        // Not waited for: it still runs.
        EXPECT_NE(where.get(), std::this_thread::get_id());
        job.wait();
        EXPECT_FALSE(job.valid());
    }
    {
        WorkPool pool(0);
        std::thread::id ranOn;
        WorkPool::Job job = pool.start([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_TRUE(job.valid());
        EXPECT_FALSE(job.ready());
        job.wait();
        EXPECT_EQ(ranOn, std::this_thread::get_id());
    }
    {
        // Every thread of the pool, and the asking one, runs a task that starts a job and waits
        // for it.
        WorkPool pool(2);
        std::atomic<int> done{0};
        pool.run(Tasks(3, [&](std::size_t) {
            WorkPool::Job job = pool.start([&] { ++done; });
            job.wait();
        }));
        EXPECT_EQ(done.load(), 3);
    }
}

// What a job throws comes out of its wait; a job never waited for is waited for when it ends.
TEST(WorkPool, AJobIsWaitedForAndItsFailureThrownByItsWait) {
    WorkPool pool(1);
    WorkPool::Job failing = pool.start([] { throw std::runtime_error("job failed"); });
    EXPECT_THROW(failing.wait(), std::runtime_error);
    EXPECT_FALSE(failing.valid());
    std::atomic<bool> ended{false};
    {
        WorkPool::Job job = pool.start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = true;
        });
    }
    EXPECT_TRUE(ended.load());
    // Assigned over: the first one has ended once the second has taken its place.
    std::atomic<bool> firstEnded{false};
    WorkPool::Job job = pool.start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        firstEnded = true;
    });
    job = pool.start([] {});
    EXPECT_TRUE(firstEnded.load());
    job.wait();
}
