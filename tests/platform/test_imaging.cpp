// Imaging kit: every readable format lands upright through the row callback
// (bottom row first for BMP and TGA), exact resizing, the three qualities of
// JPEG and CMP, and bad files failing with the right code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/imaging.h"

namespace {

using namespace platform;

// Saves pictures through the imaging kit, loads them back and compares pixels, sizes, formats and
// result codes. On saving, the kit asks a fill callback for groups of rows; on loading, it hands
// groups to Collect, which keeps them in order of delivery. Pixels travel as blue, green and red
// bytes, with rows one stride apart. Damaged and misleading files are built byte by byte or cut
// from good ones, in a directory that each test gets for itself and that is deleted afterwards.
constexpr int kW = 40, kH = 20;
struct Rgb { int r, g, b; };
// Four quadrants of distinct colours: any flip or mirror changes them.
constexpr Rgb kQuadrant[4] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}};

// Numbers the quadrants 0 to 3 as top left, top right, bottom left, bottom right. The middle
// column and row belong to the second half: in a 40 x 20 picture (20, 9) gives index 1, green, and
// (19, 10) gives index 2, blue.
Rgb QuadrantAt(int x, int y, int w, int h) {
    return kQuadrant[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
}

// Paints by absolute row, first + i, so the result does not depend on how the kit groups the rows.
// The vertical split uses kH and not a height passed in, so the picture saved with it should be kH
// rows high, as the 400 x 20 one is. Returning 0 lets the save go on.
int FillQuadrants(void*, uint8_t* bgr, int first, int rows, int stride, int width) {
    for (int i = 0; i < rows; ++i)
        for (int x = 0; x < width; ++x) {
            Rgb c = QuadrantAt(x, first + i, width, kH);
            // Rows are stepped by stride, which may be larger than the 3 * width bytes in use.
            uint8_t* p = bgr + i * stride + 3 * x;
            p[0] = static_cast<uint8_t>(c.b);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.r);
        }
    return 0;
}

// Noise that JPEG cannot compress away, from our own seeded generator.
int FillNoise(void*, uint8_t* bgr, int first, int rows, int stride, int width) {
    // Seeding from the first row gives the same noise on each run and different noise for each
    // group.
    uint32_t state = 12345u + static_cast<uint32_t>(first);
    for (int i = 0; i < rows; ++i)
        for (int x = 0; x < 3 * width; ++x) {
            // The multiplication wraps at 32 bits, and the top byte is used because the low bits
            // of such a generator repeat after short periods.
            state = state * 1664525u + 1013904223u;
            bgr[i * stride + x] = static_cast<uint8_t>(state >> 24);
        }
    return 0;
}

struct Collected {
    std::vector<std::vector<uint8_t>> rows;   // in delivery order
    int groups = 0;
};

// Checks that each group begins where the last one ended, so gaps and overlaps are caught. The row
// number therefore counts deliveries, and for a bottom-first format row 0 is the lowest line of
// the picture. Only the 3 * width pixel bytes are copied, without padding.
int Collect(void* context, const uint8_t* bgr, int first, int rows, int stride, int width) {
    auto* c = static_cast<Collected*>(context);
    EXPECT_EQ(first, static_cast<int>(c->rows.size()));
    for (int i = 0; i < rows; ++i)
        c->rows.emplace_back(bgr + i * stride, bgr + i * stride + 3 * width);
    ++c->groups;
    return 0;
}

class ImagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitImagingKit();
        char tmpl[] = "/tmp/zumir-imaging-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    // Gives -1 when the file cannot be examined, so a missing file is not mistaken for an empty
    // one.
    static long Size(const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }
    std::string dir_;
};

TEST_F(ImagingTest, EveryFormatLandsUpright) {
    // bottom_first tells in which order the format delivers its rows. tolerance is the largest
    // error allowed in a colour channel: 0 for lossless formats, 40 for the lossy ones.
    struct Case { const char* format; const char* name; KitFormat kind; bool bottom_first; int tolerance; };
    const Case cases[] = {
        {"BMP", "Q.BMP", KitFormat::Bmp, true, 0},   {"TIFF", "Q.TIF", KitFormat::Tiff, false, 0},
        {"GIF", "Q.GIF", KitFormat::Gif, false, 0},  {"PCX", "Q.PCX", KitFormat::Pcx, false, 0},
        {"JPEG", "Q.JPG", KitFormat::Jpeg, false, 40}, {"TGA", "Q.TGA", KitFormat::Tga, true, 0},
        {"PNG", "Q.PNG", KitFormat::Png, false, 0},  {"WEBP", "Q.CMP", KitFormat::Cmp, false, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string p = Path(c.name);
        // Groups of 7 do not divide 20 rows evenly, so the callback also has to serve a short last
        // group of 6.
        ASSERT_EQ(KitSaveAs(p.c_str(), c.format, kW, kH, 7, FillQuadrants, nullptr), kKitOk);
        KitImageInfo info;
        ASSERT_EQ(KitFileInfo(p.c_str(), &info), kKitOk);
        EXPECT_EQ(info.format, c.kind);
        EXPECT_EQ(info.width, static_cast<uint32_t>(kW));
        EXPECT_EQ(info.height, static_cast<uint32_t>(kH));
        Collected got;
        ASSERT_EQ(KitLoadResized(p.c_str(), kW, kH, 8, Collect, &got), kKitOk);
        ASSERT_EQ(got.rows.size(), static_cast<std::size_t>(kH));
        // 20 rows in groups of 8 arrive as 8, 8 and 4.
        EXPECT_EQ(got.groups, 3);
        // Put the rows back where they belong and compare every pixel.
        int worst = 0;
        for (int i = 0; i < kH; ++i) {
            // With bottom-first delivery, row 0 is picture row 19 and row 19 is picture row 0.
            int y = c.bottom_first ? kH - 1 - i : i;
            // For the lossy formats the test inside skips six columns and six rows around the
            // quadrant edges. With a width of 40 it compares |2x - 39| with 6, which leaves out x
            // = 17 to 22; with a height of 20 it leaves out y = 7 to 12.
            for (int x = 0; x < kW; ++x) {
                // Pixels next to a quadrant edge may blur in the lossy formats.
                if (c.tolerance > 0 && (std::abs(2 * x - kW + 1) < 6 || std::abs(2 * y - kH + 1) < 6)) continue;
                Rgb want = QuadrantAt(x, y, kW, kH);
                const uint8_t* px = &got.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(3 * x)];
                // px[0] is blue and px[2] is red, so the channels are compared crosswise with the
                // r, g, b order of want.
                worst = std::max({worst, std::abs(px[2] - want.r), std::abs(px[1] - want.g), std::abs(px[0] - want.b)});
            }
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

// Both lists matter: a format missing from the first could no longer be loaded, and one from the
// second would open a decoder that is meant to be shut off.
TEST_F(ImagingTest, OnlyTheStationsDecodersRemain) {
    for (const char* name : {"BMP", "TIFF", "GIF", "PCX", "JPEG", "TGA", "WEBP", "PNG"})
        EXPECT_TRUE(KitDecoderAvailable(name)) << name;
    for (const char* name : {"MPEG", "SVG", "MVG", "MSL", "TXT", "PS", "PDF", "JXL", "PCD", "HTTP", "URL", "PNM"})
        EXPECT_FALSE(KitDecoderAvailable(name)) << name;
}

TEST_F(ImagingTest, ResizesToExactlyTheBitmapSize) {
    std::string p = Path("BIG.PNG");
    ASSERT_EQ(KitSaveAs(p.c_str(), "PNG", 400, 20, 16, FillQuadrants, nullptr), kKitOk);
    Collected got;
    ASSERT_EQ(KitLoadResized(p.c_str(), 319, 16, 16, Collect, &got), kKitOk);
    ASSERT_EQ(got.rows.size(), 16u);
    EXPECT_EQ(got.rows[0].size(), 319u * 3);
    // Top-left stays red, bottom-right yellow after the squeeze.
    EXPECT_EQ(got.rows[1][2], 200);
    // 3 * 317 + 1 is the green channel of the last pixel but one, and the yellow quadrant has 220
    // there.
    EXPECT_EQ(got.rows[14][3 * 317 + 1], 220);
    Collected one;
    // Keeping the proportions of 400 x 20 would give about 16 rows at this width, so a single row
    // shows that the requested size wins.
    ASSERT_EQ(KitLoadResized(p.c_str(), 319, 1, 16, Collect, &one), kKitOk);
    EXPECT_EQ(one.rows.size(), 1u);
}

TEST_F(ImagingTest, QualityLevelsOrderTheFileSizes) {
    for (KitSaveKind kind : {KitSaveKind::Jpeg, KitSaveKind::Cmp}) {
        long sizes[3];
        for (int q = 0; q < 3; ++q) {
            std::string p = Path(kind == KitSaveKind::Jpeg ? "N.JPG" : "N.CMP");
            // Noise keeps the three files clearly different in size, where flat colour would
            // compress to almost nothing at any quality. Each pass overwrites the same file, so
            // its size is taken before the next.
            ASSERT_EQ(KitSave(p.c_str(), kind, q, 319, 256, 16, FillNoise, nullptr), kKitOk);
            sizes[q] = Size(p);
            KitImageInfo info;
            ASSERT_EQ(KitFileInfo(p.c_str(), &info), kKitOk);
            EXPECT_EQ(info.format, kind == KitSaveKind::Jpeg ? KitFormat::Jpeg : KitFormat::Cmp);
            EXPECT_EQ(info.width, 319u);
            EXPECT_EQ(info.height, 256u);
        }
        EXPECT_LT(sizes[0], sizes[1]);
        EXPECT_LT(sizes[1], sizes[2]);
    }
}

void WriteBytes(const std::string& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadBytes(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The bitwise form of the CRC-32 that PNG chunks carry. 0 - (c & 1) is all ones when the low bit
// is set and zero otherwise, so the polynomial is applied without a branch.
uint32_t Crc32(const uint8_t* p, std::size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Appends the highest byte first, the order PNG uses: 11000 becomes 00 00 2A F8.
void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// A PNG that claims w x h: a few hundred bytes standing for gigabytes.
std::vector<uint8_t> BombPng(uint32_t w, uint32_t h) {
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // A chunk is a length, a type, the data and a checksum. The length counts the data alone,
    // while the checksum covers type and data, which is why start is noted after the length has
    // been written.
    auto chunk = [&v](const char* type, const std::vector<uint8_t>& data) {
        PutBe32(v, static_cast<uint32_t>(data.size()));
        std::size_t start = v.size();
        v.insert(v.end(), type, type + 4);
        v.insert(v.end(), data.begin(), data.end());
        PutBe32(v, Crc32(&v[start], v.size() - start));
    };
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, w);
    PutBe32(ihdr, h);
    // Eight bits per channel in true colour, followed by zeros for compression, filter and
    // interlace.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    // The data stays this short whatever size the header claims. The checksums are correct, so the
    // claimed size is what the reader has to judge.
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return v;
}

TEST_F(ImagingTest, BadFilesFailWithTheirCodes) {
    KitImageInfo info;
    Collected got;
    EXPECT_EQ(KitFileInfo(Path("MISSING.JPG").c_str(), &info), kKitException);
    WriteBytes(Path("EMPTY.JPG"), {});
    EXPECT_EQ(KitFileInfo(Path("EMPTY.JPG").c_str(), &info), kKitException);
    std::vector<uint8_t> garbage(3000);
    uint32_t s = 99;
    // The assignment inside the expression carries the generator's state from byte to byte, so the
    // garbage is the same on each run.
    for (auto& b : garbage) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
    WriteBytes(Path("GARBAGE.JPG"), garbage);
    EXPECT_EQ(KitFileInfo(Path("GARBAGE.JPG").c_str(), &info), kKitException);
    EXPECT_EQ(KitLoadResized(Path("GARBAGE.JPG").c_str(), 10, 10, 8, Collect, &got), kKitException);

    // A truncated PNG fails; a truncated JPEG still gives its picture.
    ASSERT_EQ(KitSaveAs(Path("T.PNG").c_str(), "PNG", 200, 100, 16, FillNoise, nullptr), kKitOk);
    auto png = ReadBytes(Path("T.PNG"));
    png.resize(png.size() / 2);
    WriteBytes(Path("T.PNG"), png);
    EXPECT_EQ(KitLoadResized(Path("T.PNG").c_str(), 200, 100, 16, Collect, &got), kKitException);
    ASSERT_EQ(KitSave(Path("T.JPG").c_str(), KitSaveKind::Jpeg, 2, 200, 100, 16, FillNoise, nullptr), kKitOk);
    auto jpg = ReadBytes(Path("T.JPG"));
    jpg.resize(jpg.size() * 6 / 10);
    WriteBytes(Path("T.JPG"), jpg);
    Collected partial;
    // A fresh collector is needed, since Collect expects the first group to meet an empty list,
    // and got may hold rows from the load that failed.
    EXPECT_EQ(KitLoadResized(Path("T.JPG").c_str(), 200, 100, 16, Collect, &partial), kKitOk);
    // Only 60 percent of the file is left, yet all 100 rows must be delivered.
    EXPECT_EQ(partial.rows.size(), 100u);

    // Another picture format is named but never handed to a decoder.
    const std::string ppm = "P6\n2 2\n255\n000000000000";
    WriteBytes(Path("OTHER.BMP"), std::vector<uint8_t>(ppm.begin(), ppm.end()));
    // The content counts and not the name: this .BMP holds a PPM, which is recognised as Other,
    // and the load that follows is refused.
    ASSERT_EQ(KitFileInfo(Path("OTHER.BMP").c_str(), &info), kKitOk);
    EXPECT_EQ(info.format, KitFormat::Other);
    EXPECT_EQ(KitLoadResized(Path("OTHER.BMP").c_str(), 2, 2, 8, Collect, &got), kKitException);
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>";
    WriteBytes(Path("VECTOR.TIF"), std::vector<uint8_t>(svg.begin(), svg.end()));
    EXPECT_EQ(KitFileInfo(Path("VECTOR.TIF").c_str(), &info), kKitException);

    // Bytes named .TGA that are no TGA header go to no decoder at all.
    const std::string jxl = std::string("\0\0\0\x0cJXL \r\n\x87\n", 12) + std::string(60, 'x');
    // TGA has no signature at its start, so the header fields have to show whether a file with
    // that name can be one.
    WriteBytes(Path("NOTTGA.TGA"), std::vector<uint8_t>(jxl.begin(), jxl.end()));
    EXPECT_EQ(KitFileInfo(Path("NOTTGA.TGA").c_str(), &info), kKitException);

    // More than 100 megapixels, claimed by a tiny file: refused at once.
    WriteBytes(Path("BOMB.PNG"), BombPng(11000, 11000));
    // 11000 x 11000 is 121 million pixels, above the limit, and must be refused from the header
    // alone.
    EXPECT_EQ(KitFileInfo(Path("BOMB.PNG").c_str(), &info), kKitNoMemory);
    EXPECT_EQ(KitLoadResized(Path("BOMB.PNG").c_str(), 319, 256, 16, Collect, &got), kKitNoMemory);
    WriteBytes(Path("WIDE.PNG"), BombPng(200000, 2));
    // 200000 x 2 is only 400000 pixels, so here the width itself has to be the reason for refusal.
    // Any result below 1 counts as a failure.
    EXPECT_LT(KitFileInfo(Path("WIDE.PNG").c_str(), &info), 1);
}

TEST_F(ImagingTest, SaveReplacesOnlyWhenComplete) {
    std::string p = Path("KEEP.JPG");
    ASSERT_EQ(KitSave(p.c_str(), KitSaveKind::Jpeg, 1, 64, 32, 8, FillNoise, nullptr), kKitOk);
    auto before = ReadBytes(p);
    // The failure strikes while the new picture is being written, and the old file must still be
    // there byte for byte.
    FailNextDosWrites(1);
    EXPECT_LT(KitSave(p.c_str(), KitSaveKind::Jpeg, 2, 64, 32, 8, FillNoise, nullptr), 1);
    EXPECT_EQ(ReadBytes(p), before);
    // Lets the first group through and stops at the second, where first is 8, so the save is
    // already under way when it is cancelled.
    auto stop = [](void*, uint8_t*, int first, int, int, int) { return first > 0 ? 1 : 0; };
    EXPECT_EQ(KitSave(p.c_str(), KitSaveKind::Png, 0, 64, 32, 8, stop, nullptr), kKitCallbackStop);
    EXPECT_EQ(ReadBytes(p), before);
    EXPECT_EQ(KitSaveAs(p.c_str(), "SVG", 64, 32, 8, FillNoise, nullptr), kKitException);
}

// A picture resized by the kit starts no worker threads: the process keeps
// the threads it had (OpenMP workers would stay in /proc/self/task).
TEST_F(ImagingTest, ResizingRunsOnTheCallingThreadOnly) {
    // Each entry of /proc/self/task is one thread of this process.
    const auto tasks = [] {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists() ? 1u : 0u;
        return n;
    };
    std::string p = Path("BIG.PNG");
    ASSERT_EQ(KitSaveAs(p.c_str(), "PNG", 1600, 1200, 8, FillNoise, nullptr), kKitOk);
    // Counted after the save, so only threads started by the resize can change the number.
    const std::size_t before = tasks();
    Collected got;
    ASSERT_EQ(KitLoadResized(p.c_str(), 320, 256, 8, Collect, &got), kKitOk);
    EXPECT_EQ(got.rows.size(), 256u);
    EXPECT_EQ(tasks(), before);
}

}  // namespace
