// SPDX-License-Identifier: MIT
#include "base/thread_pool.h"

namespace {

// Takes items of the current loop until none is left. Called with the lock
// held; returns with it held.
void take_items(ThreadPool* pool, std::unique_lock<std::mutex>& held, int32_t worker) {
  while (pool->next < pool->count) {
    const int32_t item = pool->next++;
    held.unlock();
    pool->run(pool->context, item, worker);
    held.lock();
  }
}

// Workers are started before the first loop, so each begins having seen
// none (generation 0), however late it first takes the lock.
void worker_main(ThreadPool* pool, int32_t worker) {
  std::unique_lock<std::mutex> held(pool->lock);
  uint64_t seen = 0;
  for (;;) {
    pool->wake.wait(held, [&] { return pool->stopping || pool->generation != seen; });
    if (pool->stopping) return;
    seen = pool->generation;
    take_items(pool, held, worker);
    if (--pool->busy == 0) pool->done.notify_one();
  }
}

}  // namespace

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> held(lock);
    stopping = true;
  }
  wake.notify_all();
  for (std::thread& t : workers) t.join();
}

void thread_pool_start(int32_t threads, ThreadPool* pool) {
  pool->threads = 1;
  try {
    pool->workers.reserve(static_cast<size_t>(threads > 1 ? threads - 1 : 0));
    for (int32_t w = 1; w < threads; ++w) {
      pool->workers.emplace_back(worker_main, pool, w);
      pool->threads = w + 1;
    }
  } catch (...) {
    // Fewer threads: the ones started and the caller share the items.
  }
}

void thread_pool_run(ThreadPool* pool, int32_t count,
                     void (*run)(void* context, int32_t item, int32_t worker), void* context) {
  if (pool->workers.empty() || count <= 1) {
    for (int32_t i = 0; i < count; ++i) run(context, i, 0);
    return;
  }
  std::unique_lock<std::mutex> held(pool->lock);
  pool->count = count;
  pool->next = 0;
  pool->run = run;
  pool->context = context;
  pool->busy = static_cast<int32_t>(pool->workers.size());
  ++pool->generation;
  pool->wake.notify_all();
  take_items(pool, held, 0);
  pool->done.wait(held, [&] { return pool->busy == 0; });
}
