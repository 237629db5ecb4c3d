// SPDX-License-Identifier: MIT
// A pool of worker threads, started once and given one parallel loop after
// another: parallel_for(pool, count, f) runs f(item, worker) for every item
// of [0, count), worker < pool's threads, and returns when all are done.
// Items are taken in turn by whichever thread is free, so each item's work
// must depend on the item alone (and on what the worker's own scratch holds
// only as working memory); then the result is the same for every count of
// threads.
//
// A pool of 1 thread starts none: the caller does every item, and a build
// without threads (the page) runs the same code. When a thread cannot be
// started the pool works with those that were.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct ThreadPool {
  int32_t threads = 1;  // the caller and the workers started
  std::vector<std::thread> workers;
  std::mutex lock;
  std::condition_variable wake;  // a new loop, or the end
  std::condition_variable done;  // a worker has finished its share
  // The loop being run: its items, the next one to take, its function.
  uint64_t generation = 0;
  int32_t count = 0;
  int32_t next = 0;
  int32_t busy = 0;  // workers still in the loop
  void (*run)(void* context, int32_t item, int32_t worker) = nullptr;
  void* context = nullptr;
  bool stopping = false;

  ThreadPool() = default;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();
};

// Starts threads - 1 workers (threads <= 0 counts as 1). Afterwards
// pool->threads is how many share the work, the caller included.
void thread_pool_start(int32_t threads, ThreadPool* pool);

// Runs run(context, item, worker) for every item of [0, count).
void thread_pool_run(ThreadPool* pool, int32_t count,
                     void (*run)(void* context, int32_t item, int32_t worker), void* context);

template <typename F>
void parallel_for(ThreadPool* pool, int32_t count, F f) {
  thread_pool_run(pool, count,
                  [](void* context, int32_t item, int32_t worker) {
                    (*static_cast<F*>(context))(item, worker);
                  },
                  &f);
}
