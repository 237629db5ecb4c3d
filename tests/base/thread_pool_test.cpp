// SPDX-License-Identifier: MIT
// The thread pool: every item of every loop done exactly once, by a worker
// numbered below the pool's threads, with the pool reused loop after loop.
#include "base/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(ThreadPool, EachItemOnceOnAWorkerOfThePool) {
  for (int32_t threads : {0, 1, 2, 5}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ThreadPool pool;
    thread_pool_start(threads, &pool);
    EXPECT_EQ(pool.threads, threads < 1 ? 1 : threads);
    for (int32_t count : {0, 1, 3, 64, 1000}) {
      std::vector<std::atomic<int>> done(static_cast<size_t>(count));
      std::atomic<int> bad_worker{0};
      parallel_for(&pool, count, [&](int32_t item, int32_t worker) {
        done[static_cast<size_t>(item)].fetch_add(1);
        if (worker < 0 || worker >= pool.threads) bad_worker.fetch_add(1);
      });
      for (int32_t i = 0; i < count; ++i) ASSERT_EQ(done[static_cast<size_t>(i)].load(), 1) << i;
      EXPECT_EQ(bad_worker.load(), 0);
    }
  }
}

// Each worker's scratch is its own while it works: no two items at once
// on one worker number.
TEST(ThreadPool, AWorkerNumberRunsOneItemAtATime) {
  ThreadPool pool;
  thread_pool_start(4, &pool);
  std::vector<std::atomic<int>> inside(4);
  std::atomic<int> overlaps{0};
  for (int round = 0; round < 20; ++round) {
    parallel_for(&pool, 200, [&](int32_t, int32_t worker) {
      if (inside[static_cast<size_t>(worker)].fetch_add(1) != 0) overlaps.fetch_add(1);
      volatile int spin = 0;
      for (int k = 0; k < 200; ++k) spin = spin + k;
      inside[static_cast<size_t>(worker)].fetch_sub(1);
    });
  }
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
