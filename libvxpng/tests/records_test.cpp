// Record lookups, releasing a png_file, result texts and the version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "support.h"

using namespace vxtest;

namespace {

// The payload stored under record id 1. Its length of 32 is what makes the lookup sizes 31 and 33
// below miss by one on either side.
const bytes ir_sensor = pattern(32, 31);

bytes annotated_with_ir_sensor()
{
    // Starts at a value that is not VXPNG_OK, so a result that annotate never wrote fails the
    // check.
    int rc = -100;
    bytes out = annotate(plain_png(32, 32, 8, 0), {{1, 32, ir_sensor.data()}}, &rc);
    // EXPECT, because gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns bytes. Callers catch a bad file through their own check of in.rc.
    EXPECT_EQ(rc, VXPNG_OK);
    return out;
}

TEST(Records, LookupCodes)
{
    loaded in(annotated_with_ir_sensor());
    ASSERT_EQ(in.rc, VXPNG_OK);
    png_file nothing{};
    unsigned char dest[64];

    struct lookup {
        const char *what;
        png_file *png;
        int id;
        void *dest;
        uint32_t size;
        int expected;
    };
    // Each failing row spoils one thing and keeps the rest valid, so the code can be traced to it.
    // Record 0 is asked for with its proper 180 bytes, which leaves its absence as the only fault;
    // dest holds just 64, so that lookup must fail before it writes.
    const lookup cases[] = {
        {"null png", nullptr, 1, dest, 32, VXPNG_EARG},
        {"null dest", &in.png, 1, nullptr, 32, VXPNG_EARG},
        {"id below range", &in.png, -1, dest, 32, VXPNG_EARG},
        {"id above range", &in.png, VXPNG_RECORD_COUNT, dest, 32, VXPNG_EARG},
        {"nothing loaded", &nothing, 1, dest, 32, VXPNG_EARG},
        {"missing record", &in.png, 0, dest, 180, VXPNG_ENOREC},
        {"too small", &in.png, 1, dest, 31, VXPNG_ESIZE},
        {"too large", &in.png, 1, dest, 33, VXPNG_ESIZE},
        {"exact", &in.png, 1, dest, 32, VXPNG_OK},
    };
    for (const lookup &c : cases) {
        SCOPED_TRACE(c.what);
        // Refilled for every case, so bytes written by an earlier lookup cannot hide or fake a
        // write by this one.
        std::memset(dest, 0xee, sizeof dest);
        EXPECT_EQ(get_chunk_info(c.png, c.id, c.dest, c.size), c.expected);
        if (c.expected == VXPNG_OK) {
            EXPECT_EQ(bytes(dest, dest + 32), ir_sensor);
            // The byte just past the record still has its fill, so the copy stopped at 32.
            EXPECT_EQ(dest[32], 0xee);
        } else {
            EXPECT_EQ(bytes(dest, dest + sizeof dest), bytes(sizeof dest, 0xee)) << "dest touched";
        }
    }
}

TEST(Records, FreeIsIdempotent)
{
    png_file zero{};
    free_png_file(&zero);
    free_png_file(nullptr);
    EXPECT_TRUE(std::all_of(reinterpret_cast<unsigned char *>(&zero),
                            reinterpret_cast<unsigned char *>(&zero) + sizeof zero,
                            [](unsigned char b) { return b == 0; }));

    loaded in(annotated_with_ir_sensor());
    ASSERT_EQ(in.rc, VXPNG_OK);
    free_png_file(&in.png);
    EXPECT_TRUE(in.all_zero());
    // The second call gets the struct the first one zeroed, the same state as a png_file that
    // never held a picture. The lookup after it is therefore refused with VXPNG_EARG, like the
    // "nothing loaded" case above.
    free_png_file(&in.png);
    EXPECT_TRUE(in.all_zero());
    unsigned char dest[32];
    EXPECT_EQ(get_chunk_info(&in.png, 1, dest, 32), VXPNG_EARG);
}

TEST(Records, ResultTextsAreDistinct)
{
    std::set<std::string> texts;
    const int codes[] = {VXPNG_OK,     VXPNG_EARG,      VXPNG_ENOREC,  VXPNG_ESIZE,   VXPNG_EREAD,
                         VXPNG_EPNG,   VXPNG_EIMAGE,    VXPNG_EHEADER, VXPNG_ETOOBIG, VXPNG_ENOMEM,
                         VXPNG_EWRITE, VXPNG_EINTERNAL, VXPNG_ELIMIT};
    for (int code : codes) {
        const char *text = vxpng_strerror(code);
        ASSERT_NE(text, nullptr);
        texts.insert(text);
    }
    // The set drops duplicates, so two codes sharing a text would make it smaller than the array.
    // A new result code is covered only once it is added to codes.
    EXPECT_EQ(texts.size(), sizeof codes / sizeof codes[0]);
    // An unknown code must get a text that none of the listed codes uses.
    EXPECT_EQ(texts.count(vxpng_strerror(-99)), 0u);
    EXPECT_NE(vxpng_strerror(1), nullptr);
}

TEST(Records, VersionIsOneZeroZeroZero) { EXPECT_EQ(vxpng_version(), 1u); }

} // namespace
