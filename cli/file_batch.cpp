// The batch of files: many files converted in place share the threads,
// each thread taking the next file until none is left.
#include <mutex>
#include <vector>

#include "block_conversion.h"
#include "block_ring.h"
#include "platform_threads.h"

namespace {

struct Batch {
    Lock lock;
    int next;  // under the lock: the next file to take
    int count;
    void (*task)(void* context, int index);
    void* context;
};

void RunBatch(void* context) {
    Batch& batch = *static_cast<Batch*>(context);
    for (;;) {
        int index;
        {
            std::lock_guard<Lock> held(batch.lock);
            if (batch.next >= batch.count) return;
            index = batch.next++;
        }
        batch.task(batch.context, index);
    }
}

}  // namespace

void RunConcurrently(int workers, int count, void (*task)(void* context, int index), void* context) {
    Batch batch;
    batch.next = 0;
    batch.count = count;
    batch.task = task;
    batch.context = context;
    if (!batch.lock.Made()) {
        for (int i = 0; i < count; ++i) task(context, i);
        return;
    }
    std::vector<Thread*> threads;
    for (int i = 1; i < workers && i < count; ++i) {
        Thread* const thread = StartThread(RunBatch, &batch);
        if (thread == nullptr) break;  // the threads there are share the files
        threads.push_back(thread);
    }
    RunBatch(&batch);
    for (Thread* thread : threads) JoinThread(thread);
}
