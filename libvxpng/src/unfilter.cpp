// The five PNG filters undone, and the choice of variant. The portable
// variant is plain C++ (Up is a byte-wise add the compiler vectorizes);
// on x86-64 the SSE2 variant, and the AVX2 one where the CPU has it
// (unfilter_x86.cpp), replace the rows they do faster.
#include "unfilter.h"

#include <cstring>

#include "unfilter_rows.h"
#include "unfilter_scalar.h"
#include "unfilter_x86.h"

namespace vxpng {
namespace {

using namespace unfilter_scalar;

template <unsigned bpp>
bool portable(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n,
              unsigned filter)
{
    // Lambdas, not function pointers, so each kernel inlines.
    return filter_row<bpp>(
        out, raw, prev, n, filter,
        [](unsigned char *o, const unsigned char *r, size_t len) { sub_row<bpp>(o, r, len); },
        [](unsigned char *o, const unsigned char *r, const unsigned char *p, size_t len) {
            predicted_row<paeth, bpp>(o, r, p, len);
        });
}

bool portable_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n,
                  unsigned bpp, unsigned filter)
{
    switch (bpp) {
    case 1: return portable<1>(out, raw, prev, n, filter);
    case 2: return portable<2>(out, raw, prev, n, filter);
    case 3: return portable<3>(out, raw, prev, n, filter);
    case 4: return portable<4>(out, raw, prev, n, filter);
    case 6: return portable<6>(out, raw, prev, n, filter);
    case 8: return portable<8>(out, raw, prev, n, filter);
    }
    return false;
}

#if VXPNG_UNFILTER_X86
// Runs of Sub, Up and Average rows with at least one Average among them go
// to the 8-bit tiles from this many rows on; every other row, and a run too
// short, to the block walk.
constexpr size_t tile_least = 4;

size_t avx2_rows(unsigned char *out, size_t stride, const unsigned char *raw, size_t raw_stride,
                 const unsigned char *prev, size_t rows, size_t n, unsigned bpp)
{
    constexpr auto walk = walk_rows<unfilter_avx2_row, unfilter_sse2_group, unfilter_sse2_group_most>;
    // The inflater before may have left the registers' upper halves in use.
    unfilter_avx2_clear_upper();
    if (!unfilter_avx2_tile_fits(bpp)) return walk(out, stride, raw, raw_stride, prev, rows, n, bpp);
    constexpr size_t limit = 16;
    size_t r = 0;
    while (r < rows) {
        unsigned char filters[limit];
        size_t count = 0;
        bool average = false;
        while (count < limit && r + count < rows) {
            const unsigned char f = raw[(r + count) * raw_stride];
            if (f < 1 || f > 3) break;
            average |= f == 3;
            filters[count++] = f;
        }
        if (prev && average && count >= tile_least) {
            unsigned char *outs[limit];
            const unsigned char *raws[limit];
            run_rows(out, stride, raw, raw_stride, r, count, outs, raws);
            unfilter_avx2_tile(outs, raws, filters, prev, count, n, bpp);
        } else {
            // The run of one filter here, grouped as the walk groups it.
            const unsigned char f = raw[r * raw_stride];
            count = 1;
            while (count < limit && r + count < rows && raw[(r + count) * raw_stride] == f) count++;
            const size_t done =
                walk(out + r * stride, stride, raw + r * raw_stride, raw_stride, prev, count, n, bpp);
            if (done < count) return r + done;
        }
        r += count;
        prev = out + (r - 1) * stride;
    }
    return rows;
}
#endif

constexpr unfilter_variant variants[] = {
    {"portable", portable_row, walk_rows<portable_row, scalar_group, scalar_group_most>},
#if VXPNG_UNFILTER_X86
    {"sse2", unfilter_sse2_row, walk_rows<unfilter_sse2_row, unfilter_sse2_group, unfilter_sse2_group_most>},
    {"avx2", unfilter_avx2_row, avx2_rows},
#endif
};

size_t variants_here()
{
#if VXPNG_UNFILTER_X86
    return unfilter_cpu_has_avx2() ? 3 : 2;
#else
    return 1;
#endif
}

// The last variant this CPU runs is the fastest; chosen on first use.
const unfilter_variant &best()
{
    static const unfilter_variant &chosen = variants[variants_here() - 1];
    return chosen;
}

} // namespace

bool unfilter_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n,
                  unsigned bpp, unsigned filter)
{
    return best().row(out, raw, prev, n, bpp, filter);
}

size_t unfilter_rows(unsigned char *out, size_t stride, const unsigned char *raw, size_t raw_stride,
                     const unsigned char *prev, size_t rows, size_t n, unsigned bpp)
{
    return best().rows(out, stride, raw, raw_stride, prev, rows, n, bpp);
}

void clear_vector_upper()
{
#if VXPNG_UNFILTER_X86
    static const bool wide = unfilter_cpu_has_avx2();
    if (wide) unfilter_avx2_clear_upper();
#endif
}

const unfilter_variant *unfilter_variants(size_t *count)
{
    *count = variants_here();
    return variants;
}

} // namespace vxpng
