// Writes a 640x480 picture of the Mandelbrot set as a binary PPM on standard output, in at
// most 255 colours: a smooth palette of 254 shades for the escape time and black inside.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr int MaxIterations = 400;
constexpr int Shades = 254;

struct Rgb {
    uint8_t R, G, B;
};

Rgb Shade(int index) {
    double t = double(index) / Shades;
    auto channel = [t](double phase) {
        return uint8_t(127.5 + 127.5 * std::cos(6.28318530718 * (t + phase)));
    };
    return {channel(0.0), channel(0.33), channel(0.67)};
}

}  // namespace

int main() {
    std::vector<Rgb> pixels(size_t(Width) * Height);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            double cr = -2.2 + 3.2 * x / Width;
            double ci = -1.2 + 2.4 * y / Height;
            double zr = 0, zi = 0;
            int n = 0;
            while (n < MaxIterations && zr * zr + zi * zi < 256.0) {
                double next = zr * zr - zi * zi + cr;
                zi = 2 * zr * zi + ci;
                zr = next;
                ++n;
            }
            Rgb colour = {0, 0, 0};
            if (n < MaxIterations) {
                double smooth = n + 1 - std::log2(std::log2(zr * zr + zi * zi) / 2);
                int index = int(std::fmod(smooth * 4, Shades));
                if (index < 0) index = 0;
                colour = Shade(index);
            }
            pixels[size_t(y) * Width + x] = colour;
        }
    }
    std::printf("P6\n%d %d\n255\n", Width, Height);
    std::fwrite(pixels.data(), sizeof(Rgb), pixels.size(), stdout);
}
