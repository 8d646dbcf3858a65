// The public PNG test suites in ../shared/corpus (beside the checkout, or
// beside the directory holding it; the test is skipped where neither has
// it): every file is read as libpng 1.6 reads it with its default
// settings, with the same samples, or refused by one of the stricter rules
// docs/format.md names, on every decode path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support.h"

using namespace vxtest;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> corpus_files(const fs::path &dir)
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (entry.is_regular_file() && ext == ".png") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct verdict {
    int rc;
    vxpng_damage damage;
    png_file png;
};

verdict load_any(const bytes &file, uint32_t decoder)
{
    verdict v{};
    const vxpng_load_options options{VXPNG_LOAD_ANY_PNG | decoder, 0, nullptr, 0, 0};
    v.rc = vxpng_load_memory(file.data(), file.size(), &options, &v.png, nullptr);
    vxpng_outcome_detail(&v.damage);
    return v;
}

// The rules by which the reader refuses what libpng reads (warning, and
// ignoring a chunk): a CRC mismatch in an ancillary chunk (a damaged chunk
// is never silently dropped), an empty eXIf, and the chunk limits.
bool stricter_rule(const verdict &v)
{
    const vxpng_damage &d = v.damage;
    const bool ancillary = d.chunk_type[0] >= 'a' && d.chunk_type[0] <= 'z';
    if (v.rc == VXPNG_EPNG && d.kind == VXPNG_DAMAGE_CRC && ancillary) return true;
    if (v.rc == VXPNG_EPNG && d.kind == VXPNG_DAMAGE_CHUNK && std::string(d.chunk_type) == "eXIf")
        return true;
    return v.rc == VXPNG_ELIMIT;
}

TEST(Corpus, EveryFileAsLibpngReadsItOrRefusedByADocumentedRule)
{
    const fs::path dir = corpus_dir();
    if (dir.empty()) GTEST_SKIP() << "no ../shared/corpus beside the source tree";
    const std::vector<fs::path> files = corpus_files(dir);
    ASSERT_GT(files.size(), 1000u);
    std::map<std::string, int> tally;
    for (const fs::path &path : files) {
        const std::string name = fs::relative(path, dir).string();
        SCOPED_TRACE(name);
        const bytes file = read_file(path.string());
        reference ref;
        const bool libpng = referee_decode(file, &ref, true);
        for (uint32_t decoder : {VXPNG_LOAD_DECODER_FAST, VXPNG_LOAD_DECODER_LIBSPNG}) {
            verdict v = load_any(file, decoder);
            std::string key =
                std::string(libpng ? "libpng reads" : "libpng refuses") + ", vxpng " + std::to_string(v.rc);
            if (v.rc != VXPNG_OK)
                key += std::string(" ") + vxpng_damage_text(v.damage.kind) + " " + v.damage.chunk_type;
            if (decoder == VXPNG_LOAD_DECODER_FAST) tally[key]++;
            if (v.rc == VXPNG_OK) {
                EXPECT_TRUE(libpng) << "read a file libpng refuses";
                if (libpng) expect_as_referee(v.png, ref);
            } else if (libpng) {
                EXPECT_TRUE(stricter_rule(v)) << "refused a file libpng reads: " << key;
            }
            free_png_file(&v.png);
        }
    }
    // What the suites hold, for the log.
    for (const auto &t : tally) std::printf("%5d  %s\n", t.second, t.first.c_str());
}

} // namespace
