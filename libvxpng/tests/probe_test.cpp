// is_vxpng on files, odd paths and a FIFO.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "support.h"

using namespace vxtest;

namespace {

class Probe : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vxpng_probe_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        for (const std::string &p : made_) unlink(p.c_str());
        rmdir(dir_.c_str());
    }
    std::string file(const std::string &name, const bytes &data)
    {
        const std::string path = dir_ + "/" + name;
        write_file(path, data);
        made_.push_back(path);
        return path;
    }
    std::string dir_;
    std::vector<std::string> made_;
};

bytes plain() { return read_file(pngsuite("basn2c08.png")); }

bytes annotated()
{
    int rc = -100;
    bytes out = annotate(plain(), {}, &rc);
    EXPECT_EQ(rc, VXPNG_OK);
    return out;
}

bytes edited(const std::function<void(std::vector<chunk> &)> &edit)
{
    auto chunks = split(annotated());
    edit(chunks);
    return join(chunks);
}

size_t header_offset(const bytes &png)
{
    const char type[] = "vxHD";
    auto at = std::search(png.begin(), png.end(), type, type + 4);
    EXPECT_NE(at, png.end());
    return size_t(at - png.begin()) - 4;
}

size_t header_index(const std::vector<chunk> &chunks)
{
    for (size_t i = 0; i < chunks.size(); i++)
        if (chunks[i].type == "vxHD") return i;
    ADD_FAILURE() << "no vxHD";
    return 0;
}

TEST_F(Probe, AnswersFromTheChunkHeaders)
{
    const bytes good = annotated();
    bytes bad_ihdr_crc = good;
    bad_ihdr_crc[8 + 8 + 13] ^= 1;
    const size_t header = header_offset(good);
    const bytes cut_in_header(good.begin(), good.begin() + long(header) + 8 + 6 + 2);
    bytes header_crc = good;
    header_crc[header + 8 + 6] ^= 1;

    const struct {
        const char *name;
        bytes data;
        bool expected;
    } cases[] = {
        {"annotated", good, true},
        {"plain PNG", plain(), false},
        {"vxHD after IDAT",
         edited([](auto &c) {
             const size_t i = header_index(c);
             chunk h = c[i];
             c.erase(c.begin() + long(i));
             c.insert(c.end() - 1, h);
         }),
         false},
        {"vxHD version 2", edited([](auto &c) { c[header_index(c)].data = header_data(2); }), false},
        {"bad IHDR CRC", bad_ihdr_crc, false},
        {"bad vxHD CRC", header_crc, false},
        {"truncated in vxHD", cut_in_header, false},
        {"signature only", bytes(good.begin(), good.begin() + 8), false},
        {"empty", {}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(is_vxpng(file(std::string("f") + std::to_string(made_.size()), c.data).c_str()), c.expected)
            << c.name;
    }
    EXPECT_FALSE(is_vxpng(dir_.c_str()));
    EXPECT_FALSE(is_vxpng((dir_ + "/missing.png").c_str()));
    EXPECT_FALSE(is_vxpng(nullptr));
}

// A FIFO with no writer would block an ordinary open or read forever. The
// call runs in a child that an alarm ends if it ever blocks.
TEST_F(Probe, FifoAnswersFalseWithoutBlocking)
{
    const std::string path = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    made_.push_back(path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        _exit(is_vxpng(path.c_str()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "is_vxpng blocked on a FIFO";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
