// Damaged image data never passes as good, on any decode path: every path
// reads the zlib stream to its end and checks its Adler-32, and all of them
// give the same code for the same file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support.h"

using namespace vxtest;

namespace {

// The decode paths a caller can choose: the fast path on the calling
// thread, the fast path's two-thread pipeline, and libspng.
struct path {
    const char *name;
    vxpng_load_options options;
};
const std::vector<path> &paths()
{
    static const std::vector<path> all{
        {"fast", {VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_PIPELINE_SET, UINT64_MAX, nullptr, 0, 0}},
        {"pipelined", {VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_PIPELINE_SET, 0, nullptr, 0, 0}},
        {"libspng", {VXPNG_LOAD_DECODER_LIBSPNG, 0, nullptr, 0, 0}},
    };
    return all;
}

struct result {
    int rc;
    bytes map;
};

result load_on(const path &p, const bytes &file)
{
    png_file png{};
    vxpng_outcome outcome{};
    result r{vxpng_load_memory(file.data(), file.size(), &p.options, &png, &outcome), {}};
    if (r.rc == VXPNG_OK) r.map.assign(png.map, png.map + png.map_size);
    free_png_file(&png);
    return r;
}

bytes annotated(const std::string &name)
{
    int rc = -100;
    bytes out = annotate(read_file(pngsuite(name)), {}, &rc);
    EXPECT_EQ(rc, VXPNG_OK);
    return out;
}

// The IDAT chunks of a datastream merged into one.
bytes one_idat(const bytes &png)
{
    std::vector<chunk> out;
    for (chunk &c : split(png)) {
        if (c.type == "IDAT" && !out.empty() && out.back().type == "IDAT")
            out.back().data.insert(out.back().data.end(), c.data.begin(), c.data.end());
        else out.push_back(c);
    }
    return join(out);
}

// A bit flipped in every byte of the IDAT data (a different bit from byte
// to byte), the chunk's CRC fixed up, as a faulty encoder writes it: each
// mutant is refused on every path, or gives the original's samples, and
// every path says the same.
TEST(StreamVerdict, FlippedIdatBitsNeverPassAsGood)
{
    for (const char *name : {"basi0g08.png", "basn0g08.png", "basi2c16.png", "basn3p02.png", "basi3p02.png",
                             "basi4a08.png", "basn6a16.png", "basi0g01.png"}) {
        SCOPED_TRACE(name);
        const bytes file = one_idat(annotated(name));
        const result original = load_on(paths()[0], file);
        ASSERT_EQ(original.rc, VXPNG_OK);
        std::vector<chunk> chunks = split(file);
        size_t idat = 0;
        while (chunks[idat].type != "IDAT") idat++;
        const bytes data = chunks[idat].data;
        int wrong = 0, disagree = 0;
        for (size_t i = 0; i < data.size(); i++) {
            chunks[idat].data = data;
            chunks[idat].data[i] ^= static_cast<unsigned char>(1u << (i % 8));
            const bytes mutant = join(chunks);
            std::vector<int> codes;
            for (const path &p : paths()) {
                const result r = load_on(p, mutant);
                codes.push_back(r.rc);
                if (r.rc == VXPNG_OK && r.map != original.map && wrong++ < 3)
                    ADD_FAILURE() << p.name << ": byte " << i << " flipped, wrong samples accepted";
            }
            if ((codes[0] != codes[2] || codes[1] != codes[2]) && disagree++ < 3)
                ADD_FAILURE() << "byte " << i << ": fast " << codes[0] << ", pipelined " << codes[1]
                              << ", libspng " << codes[2];
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(disagree, 0);
    }
}

} // namespace
