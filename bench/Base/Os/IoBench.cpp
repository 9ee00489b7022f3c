// Posting an empty callback and having it run on the worker pool, against a plain pool of the
// same number of threads around one std::mutex, std::condition_variable and std::deque.
// Each iteration posts a batch and waits (yielding) until every callback of it has run. Rows
// give the processor time of the whole process and its voluntary context switches; the check
// is the number of callbacks run.
#include "BenchReport.h"

#include "Base/Os/Io.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::atomic<u64> s_done{0};

void CountRun(void*) {
    s_done.fetch_add(1, std::memory_order_release);
}

class CMutexCvPool {
public:
    explicit CMutexCvPool(u32 threads) {
        for (u32 i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Work(); });
    }
    ~CMutexCvPool() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_cv.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    void Post(void (*proc)(void*), void* param) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_queue.emplace_back(proc, param);
        }
        m_cv.notify_one();
    }

private:
    void Work() {
        for (;;) {
            std::unique_lock<std::mutex> hold(m_lock);
            m_cv.wait(hold, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            auto [proc, param] = m_queue.front();
            m_queue.pop_front();
            hold.unlock();
            proc(param);
        }
    }

    std::mutex                                      m_lock;
    std::condition_variable                         m_cv;
    std::deque<std::pair<void (*)(void*), void*>>   m_queue;
    bool                                            m_stop = false;
    std::vector<std::thread>                        m_threads;
};

template <class Post>
void PostBatches(benchmark::State& state, Post post) {
    const u64 batch = (u64)state.range(0);
    u64 target = s_done.load();
    const u64 first = target;
    CBenchProcessTime time;
    for (auto _ : state) {
        for (u64 i = 0; i < batch; ++i)
            post();
        target += batch;
        while (s_done.load(std::memory_order_acquire) < target)
            std::this_thread::yield();
    }
    time.Stop(state);
    state.SetItemsProcessed((int64_t)(state.iterations() * batch));
    BenchSetCheck(state, "callbacks run " + std::to_string(s_done.load() - first == state.iterations() * batch
                                                              ? batch : 0) + " a batch");
}

void BM_IoPostOurs(benchmark::State& state) {
    ExeIoInit();
    PostBatches(state, [] { IoPostCallback(CountRun, nullptr); });
}

void BM_IoPostMutexCv(benchmark::State& state) {
    ExeIoInit();
    static CMutexCvPool* pool = new CMutexCvPool(IoGetWorkerCount());  // same thread count; lives to the exit
    PostBatches(state, [] { pool->Post(CountRun, nullptr); });
}

}  // namespace

BENCHMARK(BM_IoPostOurs)->Name("IoPost/ours")->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_IoPostMutexCv)->Name("IoPost/mutex_cv")->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();
