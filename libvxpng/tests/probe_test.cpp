// is_vxpng and the load flow (vxpng_load_path, vxpng_load_stream) on files,
// odd paths and a FIFO.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "support.h"

using namespace vxtest;

namespace {

// Gives each test a new temporary directory of its own and removes it with its contents
// afterwards, so tests can reuse file names without meeting each other's files.
class Probe : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        std::random_device random;
        fs::path dir;
        // create_directory returns false when the name is already taken, so the loop draws another
        // number until the directory is newly made.
        do dir = fs::temp_directory_path() / ("vxpng_probe_" + std::to_string(random()));
        while (!fs::create_directory(dir));
        // Kept as UTF-8 with forward slashes, so that tests can append "/" and a name and hand the
        // result to the library as it is.
        dir_ = dir.generic_u8string();
    }
    void TearDown() override
    {
        // With an error code, a failed removal does not throw and so does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::u8path(dir_), ec);
    }
    std::string file(const std::string &name, const bytes &data)
    {
        const std::string path = dir_ + "/" + name;
        write_file(path, data);
        // The length of this list also serves as a counter for unique file names in
        // AnswersFromTheChunkHeaders.
        made_.push_back(path);
        return path;
    }
    std::string dir_;
    std::vector<std::string> made_;
};

bytes plain() { return plain_png(32, 32, 8, 2); }

bytes annotated()
{
    int rc = -100;
    bytes out = annotate(plain(), {}, &rc);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot stand
    // in a function that returns one.
    EXPECT_EQ(rc, VXPNG_OK);
    return out;
}

bytes edited(const std::function<void(std::vector<chunk> &)> &edit)
{
    auto chunks = split(annotated());
    edit(chunks);
    return join(chunks);
}

// Offset of the chunk's length field: the search finds the type, which the four length bytes
// precede. The terminating NUL of the literal is left out of the search.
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
    // An index is still returned after the failure is recorded; callers use it without a check, so
    // their chunk list must not be empty.
    return 0;
}

TEST_F(Probe, AnswersFromTheChunkHeaders)
{
    const bytes good = annotated();
    bytes bad_ihdr_crc = good;
    // The signature takes 8 bytes, IHDR's length and type 8 and its data 13, so offset 29 is the
    // first byte of its CRC.
    bad_ihdr_crc[8 + 8 + 13] ^= 1;
    const size_t header = header_offset(good);
    // Keeps the length and type (8 bytes), the 6 data bytes and 2 of the 4 CRC bytes, so the
    // chunk's data is complete but its CRC is not.
    const bytes cut_in_header(good.begin(), good.begin() + long(header) + 8 + 6 + 2);
    bytes header_crc = good;
    // The first CRC byte, just past the 6 bytes of data; the data itself stays valid.
    header_crc[header + 8 + 6] ^= 1;

    const struct {
        const char *name;
        bytes data;
        bool expected;
    } cases[] = {
        {"annotated", good, true},
        {"plain PNG", plain(), false},
        {"vxHD after IDAT", edited([](auto &c) {
             const size_t i = header_index(c);
             // Copied before the erase, which would otherwise destroy the chunk or shift another
             // into its place.
             chunk h = c[i];
             c.erase(c.begin() + long(i));
             // Before the last chunk, IEND, and therefore behind the image data.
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
        const std::string path = file(std::string("f") + std::to_string(made_.size()), c.data);
        EXPECT_EQ(is_vxpng(path.c_str()), c.expected) << c.name;
        // The load flow's kind test is the same test.
        png_file png;
        vxpng_outcome outcome{-1, -1, -1};
        vxpng_load_path(path.c_str(), nullptr, &png, &outcome);
        EXPECT_EQ(outcome.status != VXPNG_STATUS_NOT_ANNOTATED, c.expected) << c.name;
        free_png_file(&png);
    }
    EXPECT_FALSE(is_vxpng(dir_.c_str()));
    EXPECT_FALSE(is_vxpng((dir_ + "/missing.png").c_str()));
    EXPECT_FALSE(is_vxpng(nullptr));
}

// Names outside ASCII are UTF-8 in the API on every system, a directory's
// and a file's alike.
TEST_F(Probe, NamesOutsideAsciiLoad)
{
    // The literal relies on the p after the escape: a hexadecimal digit there would be read as
    // part of the escape.
    const std::string dir = dir_ + "/d\xC3\xA9pth";
    std::filesystem::create_directory(std::filesystem::u8path(dir));
    const std::string path = dir + "/\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9.png";
    write_file(path, annotated());
    EXPECT_TRUE(is_vxpng(path.c_str()));
    png_file png;
    vxpng_outcome outcome{-1, -1, -1};
    EXPECT_EQ(vxpng_load_path(path.c_str(), nullptr, &png, &outcome), VXPNG_OK);
    EXPECT_EQ(outcome.status, VXPNG_STATUS_LOADED);
    free_png_file(&png);
    // The same name in another normalization or code page is another file.
    EXPECT_FALSE(is_vxpng((dir_ + "/d\xE9pth/x.png").c_str()));
}

#ifndef _WIN32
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
        // The alarm's default action kills the child, which the parent then sees as an end by
        // signal and not as an exit.
        alarm(10);
        png_file png;
        vxpng_outcome outcome{};
        vxpng_load_path(path.c_str(), nullptr, &png, &outcome);
        // _exit skips the exit handlers and stream flushing that the child inherited from the test
        // process. Status 0 needs both entries to turn the FIFO down.
        _exit(is_vxpng(path.c_str()) || outcome.status != VXPNG_STATUS_NOT_ANNOTATED ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "is_vxpng blocked on a FIFO";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// Each way a load can end, through the path and the stream entry alike.
TEST_F(Probe, LoadFlowOutcomes)
{
    const bytes good = annotated();
    // IEND takes 12 of the 20 bytes, so the cut also removes the last IDAT's 4 CRC bytes and 4
    // bytes of its data. vxHD is still whole, which is why the load counts as failed and not as
    // not annotated.
    const bytes cut(good.begin(), good.end() - 20); // inside the last IDAT
    const bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '\n'};
    const struct {
        const char *name;
        std::string path;
        uint32_t flags;
        int status, code, errnum;
    } cases[] = {
        {"annotated", file("good.png", good), 0, VXPNG_STATUS_LOADED, VXPNG_OK, 0},
        {"records only", file("good2.png", good), VXPNG_LOAD_RECORDS_ONLY, VXPNG_STATUS_LOADED, VXPNG_OK, 0},
        {"plain PNG", file("plain.png", plain()), 0, VXPNG_STATUS_NOT_ANNOTATED, VXPNG_EHEADER, 0},
        {"text", file("text.png", text), 0, VXPNG_STATUS_NOT_ANNOTATED, VXPNG_EPNG, 0},
        {"empty", file("empty.png", {}), 0, VXPNG_STATUS_NOT_ANNOTATED, VXPNG_EPNG, 0},
        {"cut short", file("cut.png", cut), 0, VXPNG_STATUS_FAILED, VXPNG_EPNG, 0},
        {"both decoders", file("good3.png", good), VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_DECODER_LIBSPNG,
         VXPNG_STATUS_FAULT, VXPNG_EARG, 0},
        {"unknown flag", file("good4.png", good), 0x100, VXPNG_STATUS_FAULT, VXPNG_EARG, 0},
        {"missing", dir_ + "/missing.png", 0, VXPNG_STATUS_UNREADABLE, VXPNG_EREAD, ENOENT},
        {"directory", dir_, 0, VXPNG_STATUS_UNREADABLE, VXPNG_EREAD, EISDIR},
    };
    for (const auto &c : cases) {
        const vxpng_load_options options{c.flags, 0, nullptr, 0, 0};
        png_file png;
        // Starts at -1 so that an errnum the call leaves unset cannot pass for the expected 0.
        vxpng_outcome outcome{-1, -1, -1};
        const int rc = vxpng_load_path(c.path.c_str(), &options, &png, &outcome);
        EXPECT_EQ(rc, c.code) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.code, c.code) << c.name;
        EXPECT_EQ(outcome.errnum, c.errnum) << c.name;
        // A map is expected only from a successful load that did not ask for the records alone.
        EXPECT_EQ(png.map != nullptr, rc == VXPNG_OK && !(c.flags & VXPNG_LOAD_RECORDS_ONLY)) << c.name;
        free_png_file(&png);

        // The same file as an open stream.
        FILE *stream = std::fopen(c.path.c_str(), "rb");
        // Unreadable paths have no stream case. Some systems do open a directory for reading, so a
        // stream may exist here and has to be closed.
        if (!stream || c.status == VXPNG_STATUS_UNREADABLE) {
            if (stream) std::fclose(stream);
            continue;
        }
        // Reset, or the results of the path call could satisfy the checks on the stream call.
        outcome = vxpng_outcome{-1, -1, -1};
        EXPECT_EQ(vxpng_load_stream(stream, &options, &png, &outcome), c.code) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
        free_png_file(&png);
        std::fclose(stream);
    }
    EXPECT_EQ(vxpng_load_path(nullptr, nullptr, nullptr, nullptr), VXPNG_EARG);
}

// The decoder and the pipeline chosen per call give the same image.
TEST_F(Probe, DecoderChosenPerCall)
{
    const vxpng_picture picture{300, 200, 16, 0, 0, nullptr, nullptr, 0};
    // 300 x 200 samples of 2 bytes each, 120000 bytes in all. The picture only points at them, so
    // they must outlive the write_png call.
    const bytes samples = pattern(300 * 200 * 2, 7);
    vxpng_picture with_map = picture;
    with_map.map = samples.data();
    int rc = -100;
    const std::string path = file("wide.png", write_png(with_map, {}, &rc));
    ASSERT_EQ(rc, VXPNG_OK);
    for (uint32_t flags : {VXPNG_LOAD_DECODER_LIBSPNG, VXPNG_LOAD_DECODER_FAST,
                           VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_PIPELINE_SET}) {
        const vxpng_load_options options{flags, 0, nullptr, 0, 0};
        png_file png;
        ASSERT_EQ(vxpng_load_path(path.c_str(), &options, &png, nullptr), VXPNG_OK) << flags;
        // Each result is compared with the samples written, not with the other decoder's output,
        // so a mistake common to all choices would show too.
        EXPECT_EQ(bytes(png.map, png.map + png.map_size), samples) << flags;
        free_png_file(&png);
    }
}

} // namespace
