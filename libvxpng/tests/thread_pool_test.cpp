// The decoder's pool: a job its worker has begun is waited for, one not
// begun yet is dropped (its caller does that share); with every worker busy
// a load is told no at once rather than kept waiting; and a child made by
// fork() gets workers of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

TEST(ThreadPool, BegunJobsAreWaitedForTheOthersDropped)
{
    if (vxpng::pool_capacity() == 0) GTEST_SKIP() << "one core: the pool holds no workers";
    gate g;
    vxpng::pool_ticket ticket;
    ASSERT_TRUE(vxpng::pool_try_start(wait_at, &g, &ticket));
    while (g.inside.load() == 0) std::this_thread::yield();
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        vxpng::pool_wait(ticket);
        waited = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(waited.load());
    g.open = true;
    waiter.join();
    EXPECT_TRUE(waited.load());
    // Jobs waited for at once: each ran or was dropped, and a dropped one
    // never runs later.
    std::atomic<int> runs{0};
    for (int i = 0; i < 50; i++) {
        vxpng::pool_ticket t;
        ASSERT_TRUE(vxpng::pool_try_start(count, &runs, &t));
        vxpng::pool_wait(t);
    }
    const int ran = runs.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(runs.load(), ran);
    EXPECT_LE(ran, 50);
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
#if defined(VXPNG_TEST_EMULATED)
    GTEST_SKIP() << "under qemu-user, which cannot start threads in such a child";
#endif
    gate parent;
    parent.open = true;
    vxpng::pool_ticket ticket;
    ASSERT_TRUE(vxpng::pool_try_start(wait_at, &parent, &ticket));
    while (parent.inside.load() == 0) std::this_thread::yield();
    vxpng::pool_wait(ticket);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A worker of the child's own runs the job (within ten seconds).
        gate g;
        vxpng::pool_ticket t;
        if (!vxpng::pool_try_start(wait_at, &g, &t)) _exit(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (g.inside.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        const bool ran = g.inside.load() == 1;
        g.open = true;
        vxpng::pool_wait(t);
        _exit(ran ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

} // namespace
