// Our decoders next to plain library decodes of the same files, and rescaling and drawing of a
// screen-sized picture. The pictures are made with ImageMagick when the program starts.

#include "imaging/CxImage.h"
#include "platform/ui/DeviceContext.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>

#include <QImage>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C"
{
#include <jpeglib.h>
}

using namespace imaging;

namespace
{

// The pictures' folder in the temporary folder, removed with everything in it when the
// program ends.
struct PictureFolder
{
    std::string Path;
    ~PictureFolder()
    {
        std::error_code ec;
        if (!Path.empty()) std::filesystem::remove_all(Path, ec);
    }
};

std::string Data(const std::string& name)
{
    static const PictureFolder folder = []
    {
        const std::string pattern =
            (std::filesystem::temp_directory_path() / "corvane-imaging-bench-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        if (!made)
        {
            std::fprintf(stderr, "cannot make a folder for the pictures in %s\n", pattern.c_str());
            return PictureFolder{};
        }
        const std::string d = made;
        // A photograph-like picture: plasma, with detail at every scale.
        const std::string src = d + "/src.miff";
        const std::string cmds[] = {
            "/usr/bin/convert -size 2000x2000 -seed 11 plasma:fractal -depth 8 " + src,
            "/usr/bin/convert " + src + " PNG24:" + d + "/big.png",
            "/usr/bin/convert " + src + " -quality 90 " + d + "/big.jpg",
            "/usr/bin/convert " + src + " -colors 256 " + d + "/big.gif",
            "/usr/bin/convert " + src + " -resize 1920x1080! PNG24:" + d + "/screen.png",
        };
        for (const std::string& c : cmds)
            if (std::system((c + " 2>/dev/null").c_str()) != 0)
                std::fprintf(stderr, "failed: %s\n", c.c_str());
        return PictureFolder{d};
    }();
    return folder.Path + "/" + name;
}

void OurDecode(benchmark::State& state, const char* name, DWORD type)
{
    const std::string path = Data(name);
    for (auto _ : state)
    {
        CxImage img(path.c_str(), type);
        if (!img.IsValid()) state.SkipWithError(img.LastError());
        benchmark::DoNotOptimize(img.GetBits());
    }
}

void BM_OurPng(benchmark::State& state)
{
    OurDecode(state, "big.png", CXIMAGE_FORMAT_PNG);
}
void BM_OurJpeg(benchmark::State& state)
{
    OurDecode(state, "big.jpg", CXIMAGE_FORMAT_JPG);
}
void BM_OurGif(benchmark::State& state)
{
    OurDecode(state, "big.gif", CXIMAGE_FORMAT_GIF);
}

// libpng alone: the file into a buffer of blue-green-red rows.
// One plain libpng decode. Kept apart from the benchmark loop: a longjmp must not
// cross the loop's own state.
bool DecodePlainPng(const std::string& path, std::vector<png_byte>& pixels, std::vector<png_bytep>& rows)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    pixels.resize(rowBytes * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

void BM_PlainLibpng(benchmark::State& state)
{
    const std::string path = Data("big.png");
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    for (auto _ : state)
    {
        if (!DecodePlainPng(path, pixels, rows))
        {
            state.SkipWithError("libpng failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}

// libjpeg alone: the file into a buffer of RGB rows.
void BM_PlainLibjpeg(benchmark::State& state)
{
    const std::string path = Data("big.jpg");
    std::vector<JSAMPLE> pixels;
    for (auto _ : state)
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        const size_t rowBytes = size_t(cinfo.output_width) * cinfo.output_components;
        pixels.resize(rowBytes * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height)
        {
            JSAMPROW row = pixels.data() + rowBytes * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// giflib's whole-file read.
void BM_PlainGiflib(benchmark::State& state)
{
    const std::string path = Data("big.gif");
    for (auto _ : state)
    {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        if (!gif || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(gif->SavedImages);
        DGifCloseFile(gif, &error);
    }
}

const CxImage& Screen()
{
    static const CxImage img(Data("screen.png").c_str(), CXIMAGE_FORMAT_PNG);
    return img;
}

// Rescaling a 1920 x 1080 picture: state.range(0) is the target width, range(1) the mode
// (0 area averaging, 1 nearest pixel, 2 interpolated with cubic convolution).
void BM_Rescale(benchmark::State& state)
{
    const int w = int(state.range(0)), h = w == 64 ? 64 : 480;
    CxImage src(Screen());
    for (auto _ : state)
    {
        CxImage out(CXIMAGE_FORMAT_UNKNOWN);
        if (state.range(1) == 2)
            src.ResampleInterpolated(w, h, IM_BICUBIC2, OM_REPEAT, &out);
        else
            src.Resample(w, h, int(state.range(1)), &out);
        benchmark::DoNotOptimize(out.GetBits());
    }
}

// Drawing it into a 64 x 64 or 640 x 480 window: state.range(1) 0 nearest pixel, 1 smoothed,
// 2 with an alpha channel (composed over the window).
void BM_Draw(benchmark::State& state)
{
    const int w = int(state.range(0)), h = w == 64 ? 64 : 480;
    QImage surface(w, h, QImage::Format_RGB32);
    surface.fill(0xFFFFFFFF);
    platform::ui::DeviceContext dc(surface);
    CxImage src(Screen());
    if (state.range(1) == 2) src.CreateAlpha();
    for (auto _ : state)
    {
        src.Draw(&dc, 0, 0, w, h, nullptr, state.range(1) == 1);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_OurPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGiflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rescale)->ArgsProduct({{64, 640}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw)->ArgsProduct({{64, 640}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
