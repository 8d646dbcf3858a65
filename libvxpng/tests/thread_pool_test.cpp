// The decoder's pool: a job handed over runs and is waited for; with every
// worker busy a load is told no at once rather than kept waiting; workers
// are reused; and a child made by fork() gets workers of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "thread_pool.h"

namespace {

void count(void *arg) { static_cast<std::atomic<int> *>(arg)->fetch_add(1); }

// Holds its worker until released.
struct gate {
    std::atomic<bool> open{false};
    std::atomic<int> inside{0};
};

void wait_at(void *arg)
{
    auto *g = static_cast<gate *>(arg);
    g->inside++;
    while (!g->open) std::this_thread::yield();
}

TEST(ThreadPool, JobsRunAndAreWaitedFor)
{
    if (vxpng::pool_capacity() == 0) GTEST_SKIP() << "one core: the pool holds no workers";
    std::atomic<int> runs{0};
    for (int i = 0; i < 50; i++) {
        vxpng::pool_ticket ticket;
        ASSERT_TRUE(vxpng::pool_try_start(count, &runs, &ticket));
        vxpng::pool_wait(ticket);
        EXPECT_EQ(runs.load(), i + 1);
    }
    EXPECT_LE(vxpng::pool_capacity(), vxpng::pool_max_workers);
}

TEST(ThreadPool, BusyWorkersSayNoAtOnce)
{
    const unsigned n = vxpng::pool_capacity();
    if (n == 0) GTEST_SKIP() << "one core: the pool holds no workers";
    gate g;
    std::vector<vxpng::pool_ticket> tickets(n);
    unsigned taken = 0;
    // Other tests of this process may hold none: every worker is ours.
    while (taken < n && vxpng::pool_try_start(wait_at, &g, &tickets[taken])) taken++;
    ASSERT_EQ(taken, n);
    while (g.inside.load() < int(n)) std::this_thread::yield();
    vxpng::pool_ticket extra;
    EXPECT_FALSE(vxpng::pool_has_idle());
    EXPECT_FALSE(vxpng::pool_try_start(count, nullptr, &extra));
    g.open = true;
    for (unsigned i = 0; i < taken; i++) vxpng::pool_wait(tickets[i]);
    EXPECT_TRUE(vxpng::pool_has_idle());
}

#if !defined(_WIN32)
TEST(ThreadPool, AForkedChildStartsWorkersOfItsOwn)
{
    if (vxpng::pool_capacity() == 0) GTEST_SKIP() << "one core: the pool holds no workers";
    std::atomic<int> runs{0};
    vxpng::pool_ticket ticket;
    ASSERT_TRUE(vxpng::pool_try_start(count, &runs, &ticket));
    vxpng::pool_wait(ticket);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::atomic<int> child_runs{0};
        bool ok = true;
        for (int i = 0; i < 5 && ok; i++) {
            vxpng::pool_ticket t;
            ok = vxpng::pool_try_start(count, &child_runs, &t);
            if (ok) vxpng::pool_wait(t);
        }
        _exit(ok && child_runs == 5 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

} // namespace
