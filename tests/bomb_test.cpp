// Small files that declare enormous sizes: a picture far beyond the limits,
// a picture just inside them with almost no pixel data, chunks declaring
// 2^31 - 1 bytes, compressed text that inflates without end. Each is
// refused, and the tool's peak memory stays bounded. The figures are
// printed; nothing here is timed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/guarded_run.h"
#include "support/png_chunks.h"
#include "support/scratch_dir.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VXPNG_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VXPNG_TEST_ASAN 1
#endif

namespace {

// Bound on the tool's peak resident memory, which counts what this test
// had resident when it forked (see guarded_run.h). Under AddressSanitizer
// that includes the quarantine of freed blocks, a couple of hundred MiB.
#ifdef VXPNG_TEST_ASAN
constexpr long kPeakRssBoundKiB = 1024 * 1024;
#else
constexpr long kPeakRssBoundKiB = 160 * 1024;
#endif

constexpr uint32_t kMaxChunk = 0x7fffffffu;

struct Bomb {
  std::string name;
  std::string bytes;
  int exit_status;
  std::string line;  // expected in the output; empty: any
};

std::string Start(uint32_t width, uint32_t height, uint8_t depth, uint8_t color_type) {
  return PngSignature() + IhdrChunk(width, height, depth, color_type) + VxHeaderChunk();
}

std::string End() { return PngChunk("IEND", ""); }

// The same, Adam7 interlaced.
std::string StartInterlaced(uint32_t width, uint32_t height, uint8_t depth, uint8_t color_type) {
  std::string ihdr = IhdrChunk(width, height, depth, color_type);
  ihdr[8 + 12] = 1;  // the interlace method, the last byte of IHDR's data
  return PngSignature() + PngChunk("IHDR", ihdr.substr(8, 13)) + VxHeaderChunk();
}

std::vector<Bomb> Bombs() {
  const std::string two_rows(2 * 60001, '\0');
  const std::string filler(4096, 'x');
  std::string endless_text = "Comment";
  endless_text += '\0';
  endless_text += '\0';  // compression method
  endless_text += Deflate(std::string(size_t{96} << 20, '\0'));
  return {
      {"1048576x1048576 16-bit RGBA",
       Start(1u << 20, 1u << 20, 16, 6) + PngChunk("IDAT", Deflate(std::string(64, '\0'))) + End(),
       239, "error -8"},
      {"2147483647x1 8-bit grey", Start(0x7fffffffu, 1, 8, 0) + End(), 239, "error -8"},
      {"60000x60000 8-bit grey, two rows of data",
       Start(60000, 60000, 8, 0) + PngChunk("IDAT", Deflate(two_rows)) + End(), 239, ""},
      // The interlaced decoder puts packed pixels in place bit by bit: it
      // must not clear the whole map before the data is there.
      {"60000x60000 2-bit grey Adam7, two rows of data",
       StartInterlaced(60000, 60000, 2, 0) + PngChunk("IDAT", Deflate(two_rows)) + End(), 239, ""},
      {"60000x60000 8-bit grey Adam7, two rows of data",
       StartInterlaced(60000, 60000, 8, 0) + PngChunk("IDAT", Deflate(two_rows)) + End(), 239, ""},
      {"vxRC declaring 2^31-1 bytes", Start(4, 4, 8, 0) + PngChunkHead("vxRC", kMaxChunk) + filler,
       239, "error -5"},
      {"tEXt declaring 2^31-1 bytes", Start(4, 4, 8, 0) + PngChunkHead("tEXt", kMaxChunk) + filler,
       239, ""},
      {"private chunk declaring 2^31-1 bytes",
       Start(4, 4, 8, 0) + PngChunkHead("prVt", kMaxChunk) + filler, 239, "error -5"},
      {"IDAT declaring 2^31-1 bytes", Start(4, 4, 8, 0) + PngChunkHead("IDAT", kMaxChunk) + filler,
       239, ""},
      {"chunk declaring 2^31-1 bytes before vxHD",
       PngSignature() + IhdrChunk(4, 4, 8, 0) + PngChunkHead("prVt", kMaxChunk) + filler, 240,
       "Not Vexlor png file..."},
      {"zTXt inflating to 96 MiB",
       Start(4, 4, 8, 0) + PngChunk("zTXt", endless_text) +
           PngChunk("IDAT", Deflate(std::string(4 * 5, '\0'))) + End(),
       239, ""},
  };
}

}  // namespace

TEST(Bomb, HugeDeclaredSizesAreRefusedWithBoundedMemory) {
  ScratchDir dir;
  for (const Bomb& bomb : Bombs()) {
    SCOPED_TRACE(bomb.name);
    WriteFileBytes(dir / "bomb.png", bomb.bytes);
    const GuardedRun run = RunGuarded(VXPNG_TOOL, {"bomb.png"}, dir.path(), 20);
    std::printf("bomb %-42s %8zu bytes: %s, peak RSS %6ld KiB, %.3f s\n", bomb.name.c_str(),
                bomb.bytes.size(), run.Describe().c_str(), run.peak_rss_kib, run.seconds);
    EXPECT_EQ(run.Describe(), "exit " + std::to_string(bomb.exit_status)) << run.output;
    if (!bomb.line.empty()) {
      EXPECT_NE(run.output.find(bomb.line), std::string::npos) << run.output;
    }
    EXPECT_LT(run.peak_rss_kib, kPeakRssBoundKiB);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"bomb.png"});
  }
}
