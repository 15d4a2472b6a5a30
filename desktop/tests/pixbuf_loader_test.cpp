// The loader through gdk-pixbuf in the build tree, as the viewers and the thumbnailer use it
// (GDK_PIXBUF_MODULE_FILE names the built loaders.cache):
//   - a plain picture loads, from a file and given piece by piece, with the pixels of
//     vork export's PNG, and gdk-pixbuf-thumbnailer makes of it the thumbnail that gdk-pixbuf
//     makes of that PNG;
//   - a file the reader refuses is refused with the reader's own words, a protected one as
//     protected, and no picture comes of it;
//   - a hostile header takes no memory for what it claims, and a large picture no more than
//     its pixels (measured under AddressSanitizer, whose allocator reports every block);
//   - the loader is registered with its MIME type and magic, and gio names the file type for
//     a .vrk file and for the same file as .bin;
//   - every input of the reader's fuzz corpus loads exactly as vork export reads it.
#include <dirent.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "reader/vork_reader.h"
#include "tests/e2e/display_session.h"
#include "tests/support/encode_canvas.h"
#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"
#include "tests/support/vork_files.h"

namespace {

// gdk-pixbuf takes its loaders from the built loaders.cache, and finds one for a file by the
// MIME type that the shared-mime-info database gives it: the built database comes before the
// system's, and no user's own is read. Set before main, so before gdk-pixbuf or GIO look, and
// inherited by the programs the tests run.
bool UseBuiltDesktopFiles() {
    return setenv("GDK_PIXBUF_MODULE_FILE", MUNK_DESKTOP_LOADERS_CACHE, 1) == 0 &&
           setenv("XDG_DATA_DIRS", MUNK_DESKTOP_DATA ":/usr/local/share:/usr/share", 1) == 0 &&
           setenv("XDG_DATA_HOME", MUNK_DESKTOP_NO_HOME, 1) == 0;
}

const bool BuiltDesktopFiles = UseBuiltDesktopFiles();

constexpr const char* ProtectedText =
    "a password-protected VORK picture: open it with vork show -p";
constexpr const char* ProtectedHint = " (is it protected? try -p)";
constexpr int ThumbnailSize = 128;
constexpr size_t Piece = 1000;  // bytes per write when a file is given piece by piece

// What gdk-pixbuf made of a file: its pixels as RGB, or the error.
struct Loaded {
    bool Made = false;
    int Width = 0;
    int Height = 0;
    Bytes Rgb;
    std::string Error;
};

Loaded Take(GdkPixbuf* picture, GError* error) {
    Loaded loaded;
    if (error != nullptr) {
        loaded.Error = error->message;
        g_error_free(error);
    }
    if (picture == nullptr) return loaded;
    loaded.Made = true;
    loaded.Width = gdk_pixbuf_get_width(picture);
    loaded.Height = gdk_pixbuf_get_height(picture);
    const int channels = gdk_pixbuf_get_n_channels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* pixels = gdk_pixbuf_read_pixels(picture);
    for (int y = 0; y < loaded.Height; ++y) {
        for (int x = 0; x < loaded.Width; ++x) {
            const guchar* pixel = pixels + size_t(y) * stride + size_t(x) * channels;
            loaded.Rgb.insert(loaded.Rgb.end(), pixel, pixel + 3);
        }
    }
    return loaded;
}

Loaded LoadFile(const std::string& path) {
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(path.c_str(), &error);
    Loaded loaded = Take(picture, error);
    if (picture != nullptr) g_object_unref(picture);
    return loaded;
}

Loaded LoadFileAtSize(const std::string& path, int size) {
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file_at_size(path.c_str(), size, size, &error);
    Loaded loaded = Take(picture, error);
    if (picture != nullptr) g_object_unref(picture);
    return loaded;
}

// Given in pieces to a GdkPixbufLoader of the vork loader, as a viewer reading a stream does.
Loaded LoadInPieces(const Bytes& file) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("vork", &error);
    if (loader == nullptr) return Take(nullptr, error);
    bool written = true;
    for (size_t at = 0; written && at < file.size(); at += Piece)
        written = gdk_pixbuf_loader_write(loader, file.data() + at,
                                          std::min(Piece, file.size() - at), &error);
    gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    // Whatever the loader gave out, even before a refusal, is still held here.
    Loaded loaded = Take(gdk_pixbuf_loader_get_pixbuf(loader), error);
    g_object_unref(loader);
    return loaded;
}

std::string Preloaded(const std::string& command) {
    return std::string("env LD_PRELOAD=") + MUNK_DESKTOP_PRELOAD + " ASAN_OPTIONS=detect_leaks=0 " +
           command;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What vork makes of dir/name: its PNG decoded by gdk-pixbuf, or its refusal in the words the
// loader uses.
struct VorkVerdict {
    bool Exported = false;
    std::string Png;
    std::string Refusal;
};

VorkVerdict ExportWithVork(const std::string& dir, const std::string& name) {
    VorkVerdict verdict;
    const VorkRun run = RunVork({"export", name, name + ".png"}, "", dir);
    verdict.Exported = run.ExitCode == 0;
    if (verdict.Exported) {
        verdict.Png = dir + "/" + name + ".png";
        return verdict;
    }
    std::string said = run.Error;
    const std::string prefix = "vork: " + name + ": ";
    if (said.rfind(prefix, 0) == 0) said = said.substr(prefix.size());
    if (!said.empty() && said.back() == '\n') said.pop_back();
    verdict.Refusal = EndsWith(said, ProtectedHint) ? ProtectedText : said;
    return verdict;
}

void ExpectSamePicture(const Loaded& loaded, const Loaded& expected, const std::string& how) {
    ASSERT_TRUE(loaded.Made) << how << ": " << loaded.Error;
    ASSERT_TRUE(expected.Made) << how << ": " << expected.Error;
    EXPECT_EQ(loaded.Width, expected.Width) << how;
    EXPECT_EQ(loaded.Height, expected.Height) << how;
    EXPECT_TRUE(loaded.Rgb == expected.Rgb) << how << ": the pixels differ";
}

void ExpectRefused(const Loaded& loaded, const std::string& message, const std::string& how) {
    EXPECT_FALSE(loaded.Made) << how;
    EXPECT_EQ(loaded.Error, message) << how;
}

// dir/name through gdk-pixbuf both ways, against what vork export makes of it.
void ExpectLoadsAsVorkReads(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    const VorkVerdict verdict = ExportWithVork(dir, name);
    const Bytes file = ReadFileBytes(path);
    if (verdict.Exported) {
        const Loaded png = LoadFile(verdict.Png);
        ExpectSamePicture(LoadFile(path), png, "from the file");
        ExpectSamePicture(LoadInPieces(file), png, "in pieces");
        return;
    }
    ExpectRefused(LoadInPieces(file), verdict.Refusal, "in pieces");
    // A file that does not begin with the magic is not recognised as a VORK file at all.
    const Loaded fromFile = LoadFile(path);
    EXPECT_FALSE(fromFile.Made);
    const bool magic = file.size() >= 6 && std::equal(file.begin(), file.begin() + 6, "VORKV3");
    // gdk-pixbuf names the file before the loader's words.
    if (magic) {
        EXPECT_TRUE(EndsWith(fromFile.Error, ": " + verdict.Refusal)) << fromFile.Error;
    }
}

Bytes TestPalette() {
    Bytes palette;
    for (int entry = 0; entry < 256; ++entry) {
        for (int level : {entry * 5 + 1, entry * 13 + 7, 63 - entry % 64})
            palette.push_back(level % 64);
    }
    return palette;
}

// ---- Plain pictures --------------------------------------------------------------------

struct PlainCase {
    const char* Name;
    Canvas Picture;
};

void PrintTo(const PlainCase& row, std::ostream* out) { *out << row.Name; }

// A picture of single pixels, one literal each, over several full chunks.
Canvas LiteralCanvas(uint16_t width, uint16_t height) {
    Canvas canvas{width, height, {}};
    for (uint32_t i = 0; i < uint32_t(width) * height; ++i)
        canvas.Pixels.push_back(uint8_t(1 + (i * 7 + i / width) % 200));
    return canvas;
}

const PlainCase PlainCases[] = {
    {"OnePixel", FlatCanvas(1, 1, 9)},
    {"Flat7x3", FlatCanvas(7, 3, 200)},
    {"Runs320x200", RandomRunsCanvas(320, 200, 11, 40, 250)},
    {"Runs641x481", RandomRunsCanvas(641, 481, 12, 600, 120)},
    {"Literals400x300", LiteralCanvas(400, 300)},
    {"Runs1280x1024", RandomRunsCanvas(1280, 1024, 13, 9, 255)},
};

class PlainPicture : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainPicture, LoadsAndThumbnailsAsVorkExportsIt) {
    const std::string dir = TempDir();
    WriteFileBytes(dir + "/pic.vrk", EncodeCanvas(GetParam().Picture, TestPalette()));
    const VorkVerdict verdict = ExportWithVork(dir, "pic.vrk");
    ASSERT_TRUE(verdict.Exported) << verdict.Refusal;
    ExpectLoadsAsVorkReads(dir, "pic.vrk");

    const CommandResult thumbnail =
        RunCommand(Preloaded("gdk-pixbuf-thumbnailer -s " + std::to_string(ThumbnailSize) + " " +
                             Quote(dir + "/pic.vrk") + " " + Quote(dir + "/thumb.png")));
    ASSERT_EQ(thumbnail.Status, 0) << thumbnail.Said();
    ExpectSamePicture(LoadFile(dir + "/thumb.png"), LoadFileAtSize(verdict.Png, ThumbnailSize),
                      "the thumbnail");
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlainPicture, testing::ValuesIn(PlainCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Refusals --------------------------------------------------------------------------

const Bytes TwoPixels = MakeVork(2, 1, 0, {{1, 2, 0, 1}});

Bytes WithPaletteByte(size_t index, uint8_t level) {
    Bytes palette(768, 0);
    palette[index] = level;
    return palette;
}

struct RefusedCase {
    const char* Name;
    Bytes File;
    VorkFault Fault;  // PaletteLevel: refused as protected
    // With a password, the file is this picture protected by it, encoded in the test (the
    // emulated card is not there before main).
    Bytes Password = {};
    Canvas Picture = {};
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.Name; }

const RefusedCase RefusedCases[] = {
    {"WrongMagic",
     Concat({Bytes{'V', 'O', 'R', 'K', 'V', '2'}, Bytes(TwoPixels.begin() + 6, TwoPixels.end())}),
     VorkFault::NotVork},
    {"ShortFixedPart", Truncated(TwoPixels, 700), VorkFault::ShortFile},
    {"WidthZero", MakeVork(0, 2, 0, {{1, 2, 0, 1}}), VorkFault::NoPixels},
    {"EscapeWord300", MakeVork(2, 1, 300, {{1, 2, 0, 1}}), VorkFault::EscapeAbove255},
    {"NoStream", Truncated(TwoPixels, 780), VorkFault::NoStream},
    {"ChunkLengthZero", MakeVork(2, 1, 0, {{}, {1, 2, 0, 1}}), VorkFault::ChunkLength},
    {"ChunkPastTheEnd", Truncated(TwoPixels, TwoPixels.size() - 1), VorkFault::ChunkPastEnd},
    {"BytesAfterTheLastChunk", Concat({TwoPixels, {7}}), VorkFault::BytesAfterLastChunk},
    {"CodeSplitAcrossChunks",
     MakeVork(40000, 1, 0,
              {Concat({Alternating(31994), {0, 5}}), Concat({{7}, Alternating(8000), {0, 1}})}),
     VorkFault::SplitCode},
    {"RunOfTheEscapeColour", MakeVork(4, 1, 0, {{0, 3, 0, 1, 0, 1}}), VorkFault::RunOfEscape},
    {"NoEndMarker", MakeVork(3, 1, 0, {{1, 2, 1}}), VorkFault::NoEndMarker},
    {"LastPixelInRun", MakeVork(3, 1, 0, {{0, 3, 5, 0, 1}}), VorkFault::LastPixelInRun},
    {"PaletteLevel64", MakeVork(2, 1, 0, {{1, 2, 0, 1}}, WithPaletteByte(5, 64)),
     VorkFault::PaletteLevel},
    {"RunCountTwo", MakeVork(3, 1, 0, {{0, 2, 5, 5, 0, 1}}), VorkFault::ShortRun},
    {"RunPastTheCanvas", MakeVork(4, 1, 0, {{0, 5, 7, 7, 0, 1}}), VorkFault::RunPastCanvas},
    {"TooManyPixels", MakeVork(2, 1, 0, {{1, 2, 3, 0, 1}}), VorkFault::TooManyPixels},
    {"TooFewPixels", MakeVork(3, 1, 0, {{1, 2, 0, 1}}), VorkFault::TooFewPixels},
    {"EndMarkerDoesNotCheck", MakeVork(2, 1, 0, {{1, 2, 0, 3}}), VorkFault::EndMarkerWrong},
    {"HostileHeader", MakeVork(65535, 65535, 0, {{1, 2, 0, 1}}), VorkFault::TooFewPixels},
    {"Protected",
     {},
     VorkFault::PaletteLevel,
     {'o', 'p', 'e', 'n'},
     RandomRunsCanvas(64, 48, 5, 20, 90)},
    {"ProtectedOnePixel", {}, VorkFault::PaletteLevel, {'a', 'b'}, FlatCanvas(1, 1, 3)},
};

class RefusedFile : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFile, IsRefusedWithTheReadersWords) {
    const std::string dir = TempDir();
    const RefusedCase& row = GetParam();
    WriteFileBytes(dir + "/bad.vrk", row.Password.empty()
                                         ? row.File
                                         : EncodeCanvas(row.Picture, TestPalette(), row.Password));
    const std::string message = GetParam().Fault == VorkFault::PaletteLevel
                                    ? ProtectedText
                                    : VorkFaultText(GetParam().Fault);
    // vork refuses it too, in the same words.
    const VorkVerdict verdict = ExportWithVork(dir, "bad.vrk");
    ASSERT_FALSE(verdict.Exported);
    EXPECT_EQ(verdict.Refusal, message);
    ExpectLoadsAsVorkReads(dir, "bad.vrk");

    const CommandResult thumbnail = RunCommand(Preloaded(
        "gdk-pixbuf-thumbnailer -s 128 " + Quote(dir + "/bad.vrk") + " " + Quote(dir + "/t.png")));
    EXPECT_NE(thumbnail.Status, 0);
    EXPECT_FALSE(FileIsThere(dir + "/t.png"));
    if (GetParam().Fault != VorkFault::NotVork) {
        EXPECT_NE(thumbnail.Errors.find(message), std::string::npos) << thumbnail.Errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, RefusedFile, testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Memory ----------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void*);

// The bytes allocated and not freed since Watch began, at their highest.
std::atomic<bool> Watching{false};
std::atomic<int64_t> Live{0};
std::atomic<int64_t> Peak{0};

void OnMalloc(const volatile void*, size_t size) {
    if (!Watching) return;
    const int64_t now = Live += int64_t(size);
    int64_t peak = Peak;
    while (now > peak && !Peak.compare_exchange_weak(peak, now)) {
    }
}

void OnFree(const volatile void* block) {
    if (Watching) Live -= int64_t(__sanitizer_get_allocated_size(block));
}

// Once for the whole program: each call adds the hooks again.
bool InstallHooks() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
}

template <typename Load>
int64_t PeakOf(Load load) {
    EXPECT_TRUE(InstallHooks());
    Live = 0;
    Peak = 0;
    Watching = true;
    load();
    Watching = false;
    return Peak;
}
#endif

TEST(LoaderMemory, HostileHeaderTakesNothingForItsClaimAndLargePictureOnlyItsPixels) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "measured under AddressSanitizer only";
#else
    const std::string dir = TempDir();
    const Bytes hostile = MakeVork(65535, 65535, 0, {{1, 2, 0, 1}});
    WriteFileBytes(dir + "/hostile.vrk", hostile);
    constexpr int64_t Slack = 256 * 1024;
    Loaded refused;
    EXPECT_LT(PeakOf([&] { refused = LoadFile(dir + "/hostile.vrk"); }), Slack);
    EXPECT_FALSE(refused.Made);
    EXPECT_LT(PeakOf([&] { refused = LoadInPieces(hostile); }), Slack);
    EXPECT_FALSE(refused.Made);

    // 3000 x 2000 single pixels: a file of 6 MB, a picture of 18 MB.
    const Bytes large = EncodeCanvas(LiteralCanvas(3000, 2000), TestPalette());
    WriteFileBytes(dir + "/large.vrk", large);
    const int64_t pixels = int64_t(3000) * 3 * 2000;
    bool made = false;
    const int64_t fromFile = PeakOf([&] {
        GdkPixbuf* picture = gdk_pixbuf_new_from_file((dir + "/large.vrk").c_str(), nullptr);
        made = picture != nullptr;
        if (made) g_object_unref(picture);
    });
    EXPECT_TRUE(made);
    EXPECT_LT(fromFile, pixels + Slack);
    // Given in pieces, the file is gathered first, in a buffer of at most twice its size.
    made = false;
    const int64_t inPieces = PeakOf([&] {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("vork", nullptr);
        made = gdk_pixbuf_loader_write(loader, large.data(), large.size(), nullptr) &&
               gdk_pixbuf_loader_close(loader, nullptr) &&
               gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
        g_object_unref(loader);
    });
    EXPECT_TRUE(made);
    EXPECT_LT(inPieces, pixels + 2 * int64_t(large.size()) + Slack);
#endif
}

// ---- Registration and the file type ---------------------------------------------------

TEST(LoaderRegistration, NamesTheTypeAndTheMagic) {
    ASSERT_TRUE(BuiltDesktopFiles);
    GdkPixbufFormat* vork = nullptr;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* at = formats; at != nullptr; at = at->next) {
        GdkPixbufFormat* format = static_cast<GdkPixbufFormat*>(at->data);
        gchar* name = gdk_pixbuf_format_get_name(format);
        if (std::string(name) == "vork") vork = format;
        g_free(name);
    }
    g_slist_free(formats);
    ASSERT_NE(vork, nullptr) << "GDK_PIXBUF_MODULE_FILE lists no vork loader";
    gchar** types = gdk_pixbuf_format_get_mime_types(vork);
    ASSERT_NE(types[0], nullptr);
    EXPECT_STREQ(types[0], "image/x-vork");
    EXPECT_EQ(types[1], nullptr);
    g_strfreev(types);
    gchar* description = gdk_pixbuf_format_get_description(vork);
    EXPECT_STREQ(description, "VORK picture");
    g_free(description);

    // The magic as gdk-pixbuf-query-loaders wrote it down, for the builds of gdk-pixbuf that
    // sniff by the loaders' own patterns rather than by shared-mime-info.
    const Bytes cache = ReadFileBytes(MUNK_DESKTOP_LOADERS_CACHE);
    EXPECT_NE(std::string(cache.begin(), cache.end()).find("\n\"VORKV3\" \"\" 100\n"),
              std::string::npos);

    // Found by its magic under any name, its size read without its pixels.
    const std::string dir = TempDir();
    WriteFileBytes(dir + "/pic.bin", EncodeCanvas(FlatCanvas(33, 17, 4)));
    int width = 0, height = 0;
    GdkPixbufFormat* found = gdk_pixbuf_get_file_info((dir + "/pic.bin").c_str(), &width, &height);
    EXPECT_EQ(found, vork);
    EXPECT_EQ(width, 33);
    EXPECT_EQ(height, 17);
}

// The type gio names for dir/name.
std::string ContentType(const std::string& dir, const std::string& name) {
    const CommandResult run =
        RunCommand("gio info -a standard::content-type " + Quote(dir + "/" + name));
    const std::string key = "standard::content-type: ";
    const size_t at = run.Output.find(key);
    if (run.Status != 0 || at == std::string::npos) return "(gio: " + run.Said() + ")";
    return Trimmed(run.Output.substr(at + key.size()));
}

TEST(FileType, IsNamedByItsMagicAndByItsName) {
    if (!ToolMissing({"gio"}).empty()) GTEST_SKIP() << "gio is not installed";
    const std::string dir = TempDir();
    const Bytes picture = EncodeCanvas(FlatCanvas(5, 5, 1));
    WriteFileBytes(dir + "/pic.vrk", picture);
    WriteFileBytes(dir + "/pic.bin", picture);
    WriteFileBytes(dir + "/other.bin", Bytes(800, 'x'));
    EXPECT_EQ(ContentType(dir, "pic.vrk"), "image/x-vork");
    EXPECT_EQ(ContentType(dir, "pic.bin"), "image/x-vork");
    EXPECT_NE(ContentType(dir, "other.bin"), "image/x-vork");
}

// ---- The reader's fuzz corpus ---------------------------------------------------------

// An input of the corpus is a control byte, a password (its length byte first) when bit 0 of
// the control byte is set, then the file.
Bytes FileOfInput(const Bytes& input) {
    if (input.empty()) return input;
    size_t at = 1;
    if ((input[0] & 1) != 0) at = input.size() > 1 ? 2 + size_t(input[1]) : input.size();
    return at < input.size() ? Bytes(input.begin() + long(at), input.end()) : Bytes{};
}

TEST(FuzzCorpus, LoadsAsVorkReadsIt) {
    const std::string corpus = std::string(MUNK_SOURCE_DIR) + "/fuzz/corpus/vork_reader_fuzz";
    DIR* folder = opendir(corpus.c_str());
    ASSERT_NE(folder, nullptr) << corpus;
    std::vector<std::string> names;
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(folder);
    ASSERT_FALSE(names.empty());
    const std::string dir = TempDir();
    int exported = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Bytes file = FileOfInput(ReadFileBytes(corpus + "/" + name));
        if (file.empty()) continue;  // gdk-pixbuf takes no empty file to a loader
        WriteFileBytes(dir + "/" + name + ".vrk", file);
        exported += ExportWithVork(dir, name + ".vrk").Exported;
        ExpectLoadsAsVorkReads(dir, name + ".vrk");
    }
    // The corpus holds plain pictures that load, not only refusals.
    EXPECT_GT(exported, 0);
}

}  // namespace
