// The colour library on PNG files, for the quality benchmark:
//   colour_png quantise [--colours N] [--dither] IN.png OUT.png
//       OUT.png indexed, its palette the widened 6-bit levels; the time taken on standard error
//   colour_png measure SOURCE.png RESULT.png
//       "PSNR SSIM" of RESULT, a picture of at most 256 colours on widened 6-bit levels
//   colour_png stages [--runs N] [--colours N] [--dither] IN.png...
//       the median time of each step of the quantiser over N runs (5 unless told), a line
//       a picture, with a digest of the result so that two builds can be compared
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "colour/colour.h"
#include "colour/quantise_steps.h"
#include "video/dac_level.h"

namespace {

// Moves pictures between PNG files and the colour library, so that quantising and measuring can be
// run from a shell. Pixels enter through ReadRgb as 8-bit RGB. Quantise passes them to
// QuantisePicture and stores the result as a colour-mapped PNG. Measure reads two files and
// rebuilds an IndexedPicture from the second with TakeIndexed, because the measures take 6-bit
// palette levels. What the functions return becomes the exit status: 0 for success, 1 for a file
// that failed or did not fit, 2 for wrong usage.
bool ReadRgb(const char* path, RgbPicture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "colour_png: %s: %s\n", path, image.message);
        return false;
    }
    // The format must be set before PNG_IMAGE_SIZE, which depends on it: a 10 by 4 picture needs
    // 120 bytes here. libpng converts other PNG kinds to it.
    image.format = PNG_FORMAT_RGB;
    picture.Width = image.width;
    picture.Height = image.height;
    picture.Pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.Pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "colour_png: %s: %s\n", path, image.message);
        return false;
    }
    return true;
}

bool WriteIndexed(const char* path, const IndexedPicture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.Width;
    image.height = picture.Height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    // libpng takes this many entries from the colour table, so the widened but unused tail of the
    // 768 bytes stays out of the file.
    image.colormap_entries = picture.ColourCount;
    uint8_t colours[768];
    for (int i = 0; i < 768; i++) colours[i] = WidenDacLevel(picture.Palette[i]);
    if (!png_image_write_to_file(&image, path, 0, picture.Indices.data(), 0, colours)) {
        std::fprintf(stderr, "colour_png: %s: %s\n", path, image.message);
        return false;
    }
    return true;
}

// The picture's colours as entries of 6-bit levels; false when it has more than 256 colours or
// a level that no 6-bit level widens to.
bool TakeIndexed(const RgbPicture& rgb, IndexedPicture& picture) {
    std::map<uint32_t, uint8_t> entries;
    picture.Width = rgb.Width;
    picture.Height = rgb.Height;
    picture.Indices.resize(size_t(rgb.Width) * rgb.Height);
    for (size_t i = 0; i < picture.Indices.size(); i++) {
        const uint8_t* pixel = &rgb.Pixels[i * 3];
        uint32_t colour = uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
        auto found = entries.find(colour);
        if (found == entries.end()) {
            // Tested before an entry is added: the 256th colour still gets index 255, while a
            // 257th would wrap round to index 0.
            if (entries.size() == 256) return false;
            uint8_t entry = uint8_t(entries.size());
            for (int channel = 0; channel < 3; channel++) {
                // Dropping two bits gives a candidate level; widening it again must return the
                // very same byte, or the picture did not come from 6-bit levels.
                uint8_t level = pixel[channel] >> 2;
                if (WidenDacLevel(level) != pixel[channel]) return false;
                picture.Palette[entry * 3 + channel] = level;
            }
            found = entries.emplace(colour, entry).first;
        }
        // Indices follow the order in which colours first appear, so they may differ from those
        // stored in the PNG, though each pixel keeps its colour.
        picture.Indices[i] = found->second;
    }
    picture.ColourCount = uint16_t(entries.size());
    return true;
}

// The quantiser's option at argv[next], --dither or --colours N, into options, next then at
// its last word; false for any other word.
bool TakeQuantiseOption(int argc, char** argv, int& next, QuantiseOptions& options) {
    if (std::strcmp(argv[next], "--dither") == 0) {
        options.Dither = Dithering::FloydSteinberg;
        return true;
    }
    if (std::strcmp(argv[next], "--colours") == 0 && next + 1 < argc) {
        options.Colours = uint16_t(std::atoi(argv[++next]));
        return true;
    }
    return false;
}

int Quantise(int argc, char** argv) {
    QuantiseOptions options;
    int next = 2;
    for (; next < argc && argv[next][0] == '-'; next++) {
        if (!TakeQuantiseOption(argc, argv, next, options)) return 2;
    }
    if (argc - next != 2) return 2;
    RgbPicture source;
    if (!ReadRgb(argv[next], source)) return 1;
    IndexedPicture result;
    auto start = std::chrono::steady_clock::now();
    QuantisePicture(source, options, result);
    std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%.3f s, %u colours\n", taken.count(), result.ColourCount);
    return WriteIndexed(argv[next + 1], result) ? 0 : 1;
}

int Measure(const char* sourcePath, const char* resultPath) {
    RgbPicture source, shown;
    if (!ReadRgb(sourcePath, source) || !ReadRgb(resultPath, shown)) return 1;
    IndexedPicture result;
    if (!TakeIndexed(shown, result)) {
        std::fprintf(stderr, "colour_png: %s: not 256 colours of 6-bit levels\n", resultPath);
        return 1;
    }
    std::printf("%.4f %.6f\n", MeasurePsnr(source, result), MeasureSsim(source, result));
    return 0;
}

// The stage benchmark: the time spent in each timed step of one quantisation, and how often
// each step ran.
struct StepTimes {
    std::chrono::steady_clock::time_point Begun[TimedStepCount];
    double Seconds[TimedStepCount] = {};
    int Calls[TimedStepCount] = {};
};

StepTimes* CurrentTimes = nullptr;

void NoteStep(TimedStep step, bool ending) {
    int i = int(step);
    auto now = std::chrono::steady_clock::now();
    if (!ending) {
        CurrentTimes->Begun[i] = now;
        return;
    }
    CurrentTimes->Seconds[i] += std::chrono::duration<double>(now - CurrentTimes->Begun[i]).count();
    CurrentTimes->Calls[i]++;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint64_t DigestOf(const IndexedPicture& result) {
    uint64_t digest = 14695981039346656037u;
    auto take = [&](const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; i++) digest = (digest ^ bytes[i]) * 1099511628211u;
    };
    uint8_t count[2] = {uint8_t(result.ColourCount), uint8_t(result.ColourCount >> 8)};
    take(count, 2);
    take(result.Palette, sizeof result.Palette);
    take(result.Indices.data(), result.Indices.size());
    return digest;
}

// One picture: Wu's cuts are timed apart, called as the quantiser calls them on a picture of
// more colours than it may keep; "rest" is the whole quantisation less the timed steps (Wu's
// cuts, the moves of the k-means steps, the dither, the renumbering).
void TimeStages(const char* path, const RgbPicture& source, const QuantiseOptions& options,
                int runs) {
    constexpr const char* Names[TimedStepCount] = {"count", "prepare", "assign", "map"};
    std::vector<double> steps[TimedStepCount], wu, rest, total;
    StepTimes times;
    IndexedPicture result;
    ColourCounts counts;
    for (int run = 0; run < runs; run++) {
        times = StepTimes();
        CurrentTimes = &times;
        StepClock = NoteStep;
        auto start = std::chrono::steady_clock::now();
        QuantisePicture(source, options, result);
        double whole = SecondsSince(start);
        StepClock = nullptr;
        double timed = 0;
        for (int i = 0; i < TimedStepCount; i++) {
            steps[i].push_back(times.Seconds[i]);
            // The search prepared for each k-means step is inside no other timed step.
            timed += times.Seconds[i];
        }
        CountColours(source, counts);
        ColourPoints points;
        start = std::chrono::steady_clock::now();
        CutWuBoxes(counts, std::clamp<uint16_t>(options.Colours, 2, 255), points);
        wu.push_back(SecondsSince(start));
        rest.push_back(whole - timed);
        total.push_back(whole);
    }
    std::printf("%s %ux%u colours=%zu entries=%u digest=%016llx steps=%d", path, source.Width,
                source.Height, counts.Colours.size(), result.ColourCount,
                static_cast<unsigned long long>(DigestOf(result)),
                times.Calls[int(TimedStep::AssignColours)]);
    for (int i = 0; i < TimedStepCount; i++)
        std::printf(" %s=%.2f", Names[i], Median(steps[i]) * 1e3);
    std::printf(" wu=%.2f rest=%.2f total=%.2f\n", Median(wu) * 1e3, Median(rest) * 1e3,
                Median(total) * 1e3);
}

int Stages(int argc, char** argv) {
    QuantiseOptions options;
    int runs = 5;
    int next = 2;
    for (; next < argc && argv[next][0] == '-'; next++) {
        if (TakeQuantiseOption(argc, argv, next, options)) continue;
        if (std::strcmp(argv[next], "--runs") == 0 && next + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++next]));
        } else {
            return 2;
        }
    }
    if (next == argc) return 2;
    for (; next < argc; next++) {
        RgbPicture source;
        if (!ReadRgb(argv[next], source)) return 1;
        TimeStages(argv[next], source, options, runs);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 2;
    if (argc >= 2 && std::strcmp(argv[1], "quantise") == 0) status = Quantise(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "measure") == 0) status = Measure(argv[2], argv[3]);
    if (argc >= 2 && std::strcmp(argv[1], "stages") == 0) status = Stages(argc, argv);
    if (status == 2) {
        std::fprintf(stderr,
                     "usage: colour_png quantise [--colours N] [--dither] IN.png OUT.png\n"
                     "       colour_png measure SOURCE.png RESULT.png\n"
                     "       colour_png stages [--runs N] [--colours N] [--dither] IN.png...\n");
    }
    return status;
}
