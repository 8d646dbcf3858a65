#include "thread_pool.h"

#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <new>
#include <thread>

namespace vxpng {
namespace {

struct worker {
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER; // a job handed over
    void (*fn)(void *) = nullptr;
    void *arg = nullptr;
    uint64_t handed = 0;   // jobs handed to this worker
    uint64_t begun = 0;    // jobs it has begun
    uint64_t finished = 0; // jobs it has returned from, or that were dropped
};

struct pool {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t done = PTHREAD_COND_INITIALIZER; // a job returned
    worker workers[pool_max_workers];
    unsigned started = 0; // workers running
    unsigned capacity = 0;
};

unsigned cores()
{
#if defined(__linux__)
    // The cores this process may run on (taskset, cgroup cpusets).
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

pool *the_pool();

void *worker_main(void *self)
{
    pool *p = the_pool();
    worker &w = *static_cast<worker *>(self);
    pthread_mutex_lock(&p->lock);
    for (;;) {
        while (w.finished == w.handed) pthread_cond_wait(&w.wake, &p->lock);
        w.begun = w.handed;
        void (*fn)(void *) = w.fn;
        void *arg = w.arg;
        pthread_mutex_unlock(&p->lock);
        fn(arg);
        pthread_mutex_lock(&p->lock);
        w.finished++;
        pthread_cond_broadcast(&p->done);
    }
}

#if !defined(_WIN32)
// Around fork(): the pool's lock is held, so that the child gets it in a
// known state; the child, which has none of the parent's workers, starts
// with an empty pool.
void before_fork() { pthread_mutex_lock(&the_pool()->lock); }
void after_fork_parent() { pthread_mutex_unlock(&the_pool()->lock); }
void after_fork_child()
{
    pool *p = the_pool();
    p->started = 0;
    for (worker &w : p->workers) {
        w.begun = w.finished = w.handed;
        pthread_cond_init(&w.wake, nullptr);
    }
    pthread_cond_init(&p->done, nullptr);
    pthread_mutex_unlock(&p->lock);
}
#endif

pool *make_pool()
{
    // Never freed: workers may still wait on its conditions at exit.
    pool *p = new (std::nothrow) pool;
    if (!p) return nullptr;
    p->capacity = std::min(cores() - 1, pool_max_workers);
#if !defined(_WIN32)
    if (p->capacity) pthread_atfork(before_fork, after_fork_parent, after_fork_child);
#endif
    return p;
}

pool *the_pool()
{
    static pool *const p = make_pool();
    return p;
}

} // namespace

bool pool_try_start(void (*fn)(void *), void *arg, pool_ticket *ticket)
{
    pool *p = the_pool();
    if (!p || !p->capacity) return false;
    pthread_mutex_lock(&p->lock);
    unsigned i = 0;
    while (i < p->started && p->workers[i].finished != p->workers[i].handed) i++;
    if (i == p->started) {
        pthread_t thread;
        pthread_attr_t attr;
        bool made = false;
        if (i < p->capacity && pthread_attr_init(&attr) == 0) {
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            made = pthread_create(&thread, &attr, worker_main, &p->workers[i]) == 0;
            pthread_attr_destroy(&attr);
        }
        if (!made) {
            pthread_mutex_unlock(&p->lock);
            return false;
        }
        p->started++;
    }
    worker &w = p->workers[i];
    w.fn = fn;
    w.arg = arg;
    ticket->worker = i;
    ticket->job = ++w.handed;
    pthread_cond_signal(&w.wake);
    pthread_mutex_unlock(&p->lock);
    return true;
}

void pool_wait(const pool_ticket &ticket)
{
    pool *p = the_pool();
    if (!p || ticket.job == 0) return;
    pthread_mutex_lock(&p->lock);
    worker &w = p->workers[ticket.worker];
    // A job its worker has not begun yet (it has not been scheduled: the
    // cores are busy) is dropped: the caller has done that share itself.
    if (w.begun < ticket.job) w.finished = ticket.job;
    while (w.finished < ticket.job) pthread_cond_wait(&p->done, &p->lock);
    pthread_mutex_unlock(&p->lock);
}

unsigned pool_capacity()
{
    pool *p = the_pool();
    return p ? p->capacity : 0;
}

bool pool_has_idle()
{
    pool *p = the_pool();
    if (!p || !p->capacity) return false;
    pthread_mutex_lock(&p->lock);
    bool idle = p->started < p->capacity;
    for (unsigned i = 0; !idle && i < p->started; i++) idle = p->workers[i].finished == p->workers[i].handed;
    pthread_mutex_unlock(&p->lock);
    return idle;
}

} // namespace vxpng
