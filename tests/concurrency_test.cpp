// Calls on different series at the same time, as a host with many charts makes them: each must
// give the bits of the same call made alone; and streams forked from one that several threads
// peek at. Run under ThreadSanitizer by the tsan preset.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "kestrafin/stream.hpp"
#include "support/same_value.h"
#include "support/scenarios.h"

namespace kestrafin::test {
namespace {

constexpr int THREADS = 16;

struct Job {
    std::vector<float> values;
    std::int32_t period;
    std::vector<float> alone;
    std::vector<float> together;
};

TEST(Concurrency, SixteenThreadsGiveTheBitsOfSingleCalls)
{
    std::vector<Job> jobs(THREADS);
    for (int thread = 0; thread < THREADS; ++thread) {
        Job& job = jobs[static_cast<std::size_t>(thread)];
        const std::vector<Scenario> all =
            scenarios(3000 + 37 * thread, 500u + static_cast<std::uint32_t>(thread));
        job.values = all[static_cast<std::size_t>(thread) % all.size()].values;
        job.period = 2 + 3 * thread;
        job.alone.assign(job.values.size(), -1.0f);
        job.together.assign(job.values.size(), -1.0f);
        Kestrafin(job.values.data(), job.period, static_cast<std::int32_t>(job.values.size()),
                  job.alone.data());
    }

    // All threads start together and each repeats its call, so that the calls overlap.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (Job& job : jobs) {
        threads.emplace_back([&job, &ready] {
            ready.fetch_add(1);
            while (ready.load() < THREADS) {
                std::this_thread::yield();
            }
            for (int repeat = 0; repeat < 20; ++repeat) {
                Kestrafin(job.values.data(), job.period,
                          static_cast<std::int32_t>(job.values.size()), job.together.data());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Job& job : jobs) {
        EXPECT_TRUE(identicalBits(job.alone.data(), job.together.data(), job.alone.size()))
            << "period " << job.period;
    }
}

TEST(Concurrency, ThreadsPeekAtOneStreamAndRunForksOfIt)
{
    const std::vector<float> values = scenarios(3000, 700)[0].values;
    std::vector<float> expected(values.size());
    Kestrafin(values.data(), 14, static_cast<std::int32_t>(values.size()), expected.data());
    const Stream shared = Stream::fromHistory(values.data(), 1000, 14);
    std::vector<int> agreed(THREADS, 0);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < THREADS; ++thread) {
        threads.emplace_back([&, thread] {
            // Every thread peeks at the shared stream's next bar while it runs its own fork on.
            Stream fork = shared;
            int same = 0;
            for (std::size_t bar = 1000; bar < values.size(); ++bar) {
                const bool peeked = sameValue(shared.peek(values[1000]), expected[1000]);
                same += peeked && sameValue(fork.update(values[bar]), expected[bar]) ? 1 : 0;
            }
            agreed[static_cast<std::size_t>(thread)] = same;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const int same : agreed) {
        EXPECT_EQ(same, static_cast<int>(values.size()) - 1000);
    }
}

}  // namespace
}  // namespace kestrafin::test
