// A small process-wide pool of worker threads that loads borrow for a
// second core's share of one picture's decode. Workers are started on first
// need, up to pool_capacity() (the cores the process may run on, less the
// calling thread's, at most pool_max_workers), and every later load reuses
// them. A load never waits for a worker: pool_try_start hands a job to an
// idle one or says no, and the load then does that share itself, so
// concurrent loads never take more cores than the machine has.
//
// The pool is never torn down: a worker idles on its condition until the
// process ends, so exit with a load in flight is safe. A child after fork()
// starts with no workers (the parent's did not come along) and starts its
// own on need.
#ifndef VXPNG_THREAD_POOL_H
#define VXPNG_THREAD_POOL_H

#include <cstdint>

namespace vxpng {

constexpr unsigned pool_max_workers = 7;

// One job handed to a worker, for pool_wait.
struct pool_ticket {
    unsigned worker = 0;
    uint64_t job = 0;
};

// Runs fn(arg) on an idle worker, starting one when the pool holds fewer
// than pool_capacity(): true with *ticket set, false when none is free.
bool pool_try_start(void (*fn)(void *), void *arg, pool_ticket *ticket);

// Waits until the job of ticket has returned, or drops it when its worker
// has not begun it yet: either way the worker does not touch the job's
// data after. A caller therefore does all the work itself that no job has
// taken by then.
void pool_wait(const pool_ticket &ticket);

// Most workers the pool holds: the process's cores less one, at most
// pool_max_workers (0 on one core: every load decodes on its own thread).
unsigned pool_capacity();

// True when pool_try_start would find a worker now (another load may take
// it first).
bool pool_has_idle();

} // namespace vxpng

#endif
