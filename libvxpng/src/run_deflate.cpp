#include "run_deflate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

// The symbol loop is built twice on x86 (GCC and Clang): as is, and for
// CPUs with BMI2, chosen when the program runs. Everything it calls is
// inlined into each build.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VXPNG_EMIT_DISPATCH 1
#else
#define VXPNG_EMIT_DISPATCH 0
#endif
#define VXPNG_EMIT_INLINE inline __attribute__((always_inline))

namespace vxpng {
namespace {

constexpr unsigned litlen_symbols = 286, end_of_block = 256;
// Runs shorter than this many bytes are left as literals.
constexpr size_t min_run = 8;
// Longest literal/length code: four literals then fit one write of the
// bit buffer (56 bits).
constexpr unsigned max_code_bits = 14;

VXPNG_EMIT_INLINE void store_le32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

VXPNG_EMIT_INLINE void store_le64(unsigned char *p, uint64_t v)
{
    store_le32(p, static_cast<uint32_t>(v));
    store_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

VXPNG_EMIT_INLINE uint64_t load64(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Match lengths 3-258: their length symbol, extra bits and extra value.
struct length_code {
    uint16_t symbol;
    uint8_t bits;
    uint8_t extra;
};

const length_code *length_codes()
{
    static const auto *table = [] {
        static const uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static length_code codes[259];
        for (unsigned s = 0; s < 29; s++) {
            const unsigned end = s == 28 ? 259 : base[s + 1];
            for (unsigned len = base[s]; len < end && len < 259; len++)
                codes[len] = {static_cast<uint16_t>(257 + s), bits[s], static_cast<uint8_t>(len - base[s])};
        }
        return codes;
    }();
    return table;
}

// Calls sink.literals(p, k) and sink.run(length) over data: runs of at
// least min_run bytes equal to the byte before them, found at 8-byte
// steps, everything else literals.
template <typename Sink> VXPNG_EMIT_INLINE void parse(const unsigned char *d, size_t n, Sink &sink)
{
    size_t i = 1, start = 0;
    while (i + 8 <= n) {
        const uint64_t b = uint64_t(d[i - 1]) * 0x0101010101010101ull;
        if (load64(d + i) != b) {
            i += 8;
            continue;
        }
        size_t j = i + 8;
        while (j + 8 <= n && load64(d + j) == b) j += 8;
        while (j < n && d[j] == d[i - 1]) j++;
        sink.literals(d + start, i - start);
        sink.run(d[i - 1], j - i);
        i = start = j;
    }
    static_assert(min_run == 8, "runs are found 8 bytes at a time");
    sink.literals(d + start, n - start);
}

// Splits a run into match lengths of 3-258 and the literals left over.
template <typename Match, typename Literal> void split_run(size_t len, Match &&match, Literal &&literal)
{
    while (len >= 258) {
        match(258);
        len -= 258;
    }
    if (len >= 3) match(unsigned(len));
    else
        for (; len; len--) literal();
}

struct histogram {
    uint32_t lit[4][256] = {};
    uint32_t len[litlen_symbols] = {};
    uint64_t extra_bits = 0, matches = 0;
    unsigned stride = 1; // count every stride-th literal
    size_t skip = 0;     // literals to pass over before the next counted one
    void literals(const unsigned char *p, size_t k)
    {
        if (stride > 1) {
            // Four tables in turn, so that counts of one byte value do
            // not wait on each other's stores.
            size_t at = skip;
            for (; at + 3 * stride < k; at += 4 * stride) {
                lit[0][p[at]]++;
                lit[1][p[at + stride]]++;
                lit[2][p[at + 2 * stride]]++;
                lit[3][p[at + 3 * stride]]++;
            }
            for (; at < k; at += stride) lit[0][p[at]]++;
            skip = at - k;
            return;
        }
        size_t j = 0;
        for (; j + 4 <= k; j += 4) {
            lit[0][p[j]]++;
            lit[1][p[j + 1]]++;
            lit[2][p[j + 2]]++;
            lit[3][p[j + 3]]++;
        }
        for (; j < k; j++) lit[0][p[j]]++;
    }
    void run(unsigned char byte, size_t k)
    {
        const length_code *codes = length_codes();
        split_run(
            k,
            [&](unsigned m) {
                len[codes[m].symbol]++;
                extra_bits += codes[m].bits;
                matches++;
            },
            [&] { lit[0][byte]++; });
    }
};

// Huffman code lengths for freq[0, n), none longer than limit; symbols of
// count 0 get length 0. At least two symbols get a length, so that the
// code is complete.
void code_lengths(const uint32_t *freq, unsigned n, unsigned limit, uint8_t *len)
{
    std::memset(len, 0, n);
    uint32_t f[litlen_symbols];
    std::copy(freq, freq + n, f);
    for (;;) {
        unsigned sym[litlen_symbols], m = 0;
        for (unsigned i = 0; i < n; i++)
            if (f[i]) sym[m++] = i;
        if (m < 2) {
            const unsigned only = m ? sym[0] : 0;
            len[only] = 1;
            len[only == 0 ? 1 : 0] = 1;
            return;
        }
        std::sort(sym, sym + m, [&](unsigned a, unsigned b) { return f[a] != f[b] ? f[a] < f[b] : a < b; });
        // Two queues: the sorted leaves, and the inner nodes in the order
        // made, whose weights never decrease.
        uint64_t w[2 * litlen_symbols];
        unsigned parent[2 * litlen_symbols], depth[2 * litlen_symbols];
        for (unsigned i = 0; i < m; i++) w[i] = f[sym[i]];
        unsigned leaf = 0, inner = m, next = m;
        auto pick = [&] { return leaf < m && (inner >= next || w[leaf] <= w[inner]) ? leaf++ : inner++; };
        for (unsigned k = 0; k + 1 < m; k++) {
            const unsigned a = pick(), b = pick();
            w[next] = w[a] + w[b];
            parent[a] = parent[b] = next;
            next++;
        }
        depth[next - 1] = 0;
        unsigned deepest = 0;
        for (unsigned i = next - 1; i-- > 0;) {
            depth[i] = depth[parent[i]] + 1;
            if (i < m) deepest = std::max(deepest, depth[i]);
        }
        if (deepest <= limit) {
            for (unsigned i = 0; i < m; i++) len[sym[i]] = static_cast<uint8_t>(depth[i]);
            return;
        }
        // Too deep: flatten the counts and build again.
        for (unsigned i = 0; i < n; i++)
            if (f[i]) f[i] = (f[i] >> 1) | 1;
    }
}

// Canonical codes for the lengths, bit-reversed for writing LSB first.
void canonical_codes(const uint8_t *len, unsigned n, uint32_t *code)
{
    unsigned count[16] = {}, next[16] = {};
    for (unsigned i = 0; i < n; i++) count[len[i]]++;
    count[0] = 0;
    unsigned c = 0;
    for (unsigned bits = 1; bits < 16; bits++) {
        c = (c + count[bits - 1]) << 1;
        next[bits] = c;
    }
    for (unsigned i = 0; i < n; i++) {
        code[i] = 0;
        if (!len[i]) continue;
        const unsigned v = next[len[i]]++;
        unsigned r = 0;
        for (unsigned b = 0; b < len[i]; b++) r |= ((v >> b) & 1u) << (len[i] - 1 - b);
        code[i] = r;
    }
}

// A block's code-length sequence, run-length coded with symbols 16-18.
struct header_code {
    uint8_t symbol[litlen_symbols + 30];
    uint8_t extra[litlen_symbols + 30];
    unsigned count = 0;
    void add(unsigned s, unsigned e)
    {
        symbol[count] = static_cast<uint8_t>(s);
        extra[count++] = static_cast<uint8_t>(e);
    }
    void encode(const uint8_t *lens, unsigned n)
    {
        for (unsigned i = 0; i < n;) {
            const uint8_t v = lens[i];
            unsigned r = 1;
            while (i + r < n && lens[i + r] == v) r++;
            i += r;
            if (v == 0) {
                while (r >= 11) {
                    const unsigned k = std::min(r, 138u);
                    add(18, k - 11);
                    r -= k;
                }
                if (r >= 3) {
                    add(17, r - 3);
                    r = 0;
                }
                for (; r; r--) add(0, 0);
                continue;
            }
            add(v, 0);
            r--;
            while (r >= 3) {
                const unsigned k = std::min(r, 6u);
                add(16, k - 3);
                r -= k;
            }
            for (; r; r--) add(v, 0);
        }
    }
};

const uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const uint8_t header_extra_bits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

// The bits waiting to be written and where they go: the symbol loop keeps
// them in locals, which stores through at would otherwise keep in memory.
struct bit_sink {
    uint64_t bits;
    unsigned count;
    unsigned char *at;
    // At most 7 bits wait, so up to 57 more fit. All eight bytes are
    // stored every time; the whole ones are kept.
    VXPNG_EMIT_INLINE void put(uint64_t v, unsigned n)
    {
        bits |= v << count;
        count += n;
        store_le64(at, bits);
        at += count >> 3;
        bits = (count & ~7u) == 64 ? 0 : bits >> (count & ~7u);
        count &= 7;
    }
};

// A block's literals and runs in its code (code, lens: the literal/length
// code), into sink.
struct symbol_emitter {
    bit_sink &w;
    const uint32_t *code;
    const uint8_t *lens;
    const uint32_t *literal; // each literal's code and length in one word
    const length_code *lengths;
    VXPNG_EMIT_INLINE void literals(const unsigned char *p, size_t k)
    {
        uint64_t bits = w.bits;
        unsigned count = w.count;
        unsigned char *at = w.at;
        size_t j = 0;
        // Four literals a write: four codes of at most 14 bits fit.
        for (; j + 4 <= k; j += 4) {
            const uint32_t e0 = literal[p[j]], e1 = literal[p[j + 1]], e2 = literal[p[j + 2]],
                           e3 = literal[p[j + 3]];
            const unsigned l0 = e0 >> 16, l1 = e1 >> 16, l2 = e2 >> 16, l3 = e3 >> 16;
            bits |= (uint64_t(e0 & 0xFFFF) | uint64_t(e1 & 0xFFFF) << l0 |
                     uint64_t(e2 & 0xFFFF) << (l0 + l1) | uint64_t(e3 & 0xFFFF) << (l0 + l1 + l2))
                    << count;
            // count stays below 64 (7 waiting, 56 added): the shift is
            // always defined.
            count += l0 + l1 + l2 + l3;
            store_le64(at, bits);
            at += count >> 3;
            bits >>= count & ~7u;
            count &= 7;
        }
        w.bits = bits;
        w.count = count;
        w.at = at;
        for (; j < k; j++) w.put(code[p[j]], lens[p[j]]);
    }
    VXPNG_EMIT_INLINE void run(unsigned char byte, size_t k)
    {
        while (k >= 258) {
            match(258);
            k -= 258;
        }
        if (k >= 3) match(unsigned(k));
        else
            for (; k; k--) w.put(code[byte], lens[byte]);
    }
    VXPNG_EMIT_INLINE void match(unsigned m)
    {
        // The length's code and extra bits, then distance 1 (code 0).
        const length_code &c = lengths[m];
        w.put(code[c.symbol] | uint64_t(c.extra) << lens[c.symbol], lens[c.symbol] + c.bits + 1u);
    }
};

VXPNG_EMIT_INLINE void emit_symbols(bit_sink &w, const unsigned char *data, size_t n, const uint32_t *code,
                                    const uint8_t *lens)
{
    uint32_t literal[256];
    for (unsigned b = 0; b < 256; b++) literal[b] = code[b] | uint32_t(lens[b]) << 16;
    symbol_emitter e{w, code, lens, literal, length_codes()};
    parse(data, n, e);
}

void emit_portable(bit_sink &w, const unsigned char *data, size_t n, const uint32_t *code,
                   const uint8_t *lens)
{
    emit_symbols(w, data, n, code, lens);
}

#if VXPNG_EMIT_DISPATCH
// The same, with BMI2's shifts by a register (one instruction each, where
// x86's own take three), on CPUs that have them.
__attribute__((target("bmi2"))) void emit_bmi2(bit_sink &w, const unsigned char *data, size_t n,
                                               const uint32_t *code, const uint8_t *lens)
{
    emit_symbols(w, data, n, code, lens);
}

bool have_bmi2()
{
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") != 0;
    }();
    return yes;
}
#endif

} // namespace

void run_deflater::put(uint64_t bits, unsigned count)
{
    // At most 7 bits wait in bits_, so up to 57 more fit. All eight bytes
    // are stored every time; the whole ones are kept.
    bits_ |= bits << count_;
    count_ += count;
    store_le64(at_, bits_);
    at_ += count_ >> 3;
    bits_ = (count_ & ~7u) == 64 ? 0 : bits_ >> (count_ & ~7u);
    count_ &= 7;
}

void run_deflater::emit(const unsigned char *data, size_t n, const uint32_t *code, const uint8_t *lens)
{
    bit_sink w{bits_, count_, at_};
#if VXPNG_EMIT_DISPATCH
    if (have_bmi2()) emit_bmi2(w, data, n, code, lens);
    else emit_portable(w, data, n, code, lens);
#else
    emit_portable(w, data, n, code, lens);
#endif
    bits_ = w.bits;
    count_ = w.count;
    at_ = w.at;
}

void run_deflater::align()
{
    if (count_) *at_++ = static_cast<unsigned char>(bits_);
    bits_ = 0;
    count_ = 0;
}

bool run_deflater::stored(const unsigned char *data, size_t n, bool final)
{
    const size_t pieces = std::max<size_t>(1, (n + 65534) / 65535);
    if (!out_.reserve(n + 5 * pieces + 16)) return false;
    at_ = out_.data + out_.size;
    for (size_t k = 0; k < pieces; k++) {
        const size_t len = std::min<size_t>(65535, n - k * 65535);
        put(final && k + 1 == pieces ? 1 : 0, 3); // BFINAL, BTYPE 00
        align();
        at_[0] = static_cast<unsigned char>(len);
        at_[1] = static_cast<unsigned char>(len >> 8);
        at_[2] = static_cast<unsigned char>(~len);
        at_[3] = static_cast<unsigned char>(~len >> 8);
        if (len) std::memcpy(at_ + 4, data + k * 65535, len);
        at_ += 4 + len;
    }
    out_.size = size_t(at_ - out_.data);
    return true;
}

bool run_deflater::sync() { return stored(nullptr, 0, false); }

bool run_deflater::finish()
{
    if (!out_.reserve(16)) return false;
    at_ = out_.data + out_.size;
    align();
    out_.size = size_t(at_ - out_.data);
    return true;
}

// A block's literal/length code and the header that describes it.
struct run_deflater::block_code {
    uint8_t lens[litlen_symbols + 2];
    uint32_t code[litlen_symbols];
    unsigned hlit = 0, hclen = 0;
    header_code header;
    uint8_t cl_len[19];
    uint32_t cl_code[19];
    uint64_t header_bits = 0; // the block's head, up to the first symbol
};

namespace {

constexpr unsigned hdist = 2;

void build_code(const uint32_t *freq, run_deflater::block_code &c)
{
    code_lengths(freq, litlen_symbols, max_code_bits, c.lens);
    c.hlit = litlen_symbols;
    while (c.hlit > 257 && !c.lens[c.hlit - 1]) c.hlit--;
    // Two distance codes of one bit: distance 1 (the only one used) and an
    // unused second, so that the code is complete.
    c.lens[c.hlit] = c.lens[c.hlit + 1] = 1;
    c.header.encode(c.lens, c.hlit + hdist);
    uint32_t cl_freq[19] = {};
    for (unsigned i = 0; i < c.header.count; i++) cl_freq[c.header.symbol[i]]++;
    code_lengths(cl_freq, 19, 7, c.cl_len);
    canonical_codes(c.cl_len, 19, c.cl_code);
    c.hclen = 19;
    while (c.hclen > 4 && !c.cl_len[code_length_order[c.hclen - 1]]) c.hclen--;
    c.header_bits = 3 + 14 + 3 * uint64_t(c.hclen);
    for (unsigned i = 0; i < c.header.count; i++)
        c.header_bits += c.cl_len[c.header.symbol[i]] + header_extra_bits[c.header.symbol[i]];
    canonical_codes(c.lens, c.hlit, c.code);
}

uint64_t stored_bits_of(size_t n)
{
    return (uint64_t(n) + 5 * std::max<uint64_t>(1, (n + 65534) / 65535)) * 8 + 10;
}

} // namespace

run_deflater::run_deflater(out_buffer &out, unsigned sample) : out_(out), sample_(sample) {}

run_deflater::~run_deflater() = default;

bool run_deflater::use_code(const uint64_t *byte_counts)
{
    shared_.reset(new (std::nothrow) block_code);
    if (!shared_) return false;
    // Every byte and every length keeps a code: bytes and runs the sample
    // missed may still occur.
    uint32_t freq[litlen_symbols];
    for (unsigned s = 0; s < 256; s++)
        freq[s] = uint32_t(std::min<uint64_t>(byte_counts[s], 1u << 26) * 16 + 1);
    for (unsigned s = 256; s < litlen_symbols; s++) freq[s] = 1;
    build_code(freq, *shared_);
    return true;
}

void run_deflater::write_head(const block_code &c, bool final)
{
    put(final ? 1 : 0, 1);
    put(2, 2); // dynamic Huffman
    put(c.hlit - 257, 5);
    put(hdist - 1, 5);
    put(c.hclen - 4, 4);
    for (unsigned k = 0; k < c.hclen; k++) put(c.cl_len[code_length_order[k]], 3);
    for (unsigned i = 0; i < c.header.count; i++) {
        const unsigned s = c.header.symbol[i];
        put(c.cl_code[s], c.cl_len[s]);
        if (header_extra_bits[s]) put(c.header.extra[i], header_extra_bits[s]);
    }
}

bool run_deflater::block(const unsigned char *data, size_t n, bool final)
{
    if (shared_) {
        // One code for every block: coded, then stored instead where that
        // came out smaller.
        const size_t start = out_.size;
        const uint64_t bits = bits_;
        const unsigned count = count_;
        if (!out_.reserve(size_t((uint64_t(n) * max_code_bits + shared_->header_bits) / 8) + 64))
            return false;
        at_ = out_.data + out_.size;
        write_head(*shared_, final);
        emit(data, n, shared_->code, shared_->lens);
        put(shared_->code[end_of_block], shared_->lens[end_of_block]);
        out_.size = size_t(at_ - out_.data);
        if (uint64_t(out_.size - start) * 8 <= stored_bits_of(n)) return true;
        out_.size = start;
        bits_ = bits;
        count_ = count;
        return stored(data, n, final);
    }
    // Counts and code on the heap (they are large for a stack), without
    // exceptions: out of memory is a false return like any other.
    std::unique_ptr<histogram> hist(new (std::nothrow) histogram);
    std::unique_ptr<block_code> c(new (std::nothrow) block_code);
    if (!hist || !c) return false;
    hist->stride = sample_;
    parse(data, n, *hist);
    uint32_t freq[litlen_symbols];
    for (unsigned s = 0; s < 256; s++) {
        freq[s] = hist->lit[0][s] + hist->lit[1][s] + hist->lit[2][s] + hist->lit[3][s];
        // Sampled counts stand for sample_ times as many; every byte keeps
        // a code, since bytes never sampled may still occur.
        if (sample_ > 1) freq[s] = freq[s] * sample_ + 1;
    }
    for (unsigned s = 256; s < litlen_symbols; s++) freq[s] = hist->len[s];
    freq[end_of_block] = 1;

    build_code(freq, *c);
    uint64_t bits = c->header_bits;
    for (unsigned s = 0; s < c->hlit; s++) bits += uint64_t(freq[s]) * c->lens[s];
    bits += hist->extra_bits + hist->matches; // each match: its extra bits and the one-bit distance
    const uint64_t stored_bits = stored_bits_of(n);
    // From sampled counts the size is an estimate: stored blocks win ties
    // within 2 %.
    if (stored_bits <= (sample_ > 1 ? bits + bits / 50 : bits)) return stored(data, n, final);
    // Room for the block: exact from whole counts, the longest codes from
    // sampled ones.
    if (sample_ > 1) bits = std::max(bits, uint64_t(n) * max_code_bits + 8 * 1024);

    if (!out_.reserve(size_t(bits / 8) + 64)) return false;
    at_ = out_.data + out_.size;
    write_head(*c, final);
    emit(data, n, c->code, c->lens);
    put(c->code[end_of_block], c->lens[end_of_block]);
    out_.size = size_t(at_ - out_.data);
    return true;
}

} // namespace vxpng
