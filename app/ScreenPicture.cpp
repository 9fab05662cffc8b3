/*
 * Finds picture files under the program's Bitmaps folder and turns them into QImages of exactly
 * the size asked for. Both loaders check the file and the size, decode, resample, and let
 * PictureToQImage copy the pixels; the frame loader cuts out one half before it scales. A step
 * that fails ends the load with a null image and, when the caller gave an error string, a reason
 * in it. Success leaves that string untouched.
 */
#include "app/ScreenPicture.h"

#include "imaging/CxImage.h"
#include "platform/core/Files.h"

#include <sys/stat.h>

namespace corvane
{

std::string ScreenPicturePath(const std::string& programFolder, const std::string& name)
{
    // For example "\Buttons\Go.bmp" becomes "Buttons/Go.bmp" before it is joined to the folder.
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    while (!n.empty() && n.front() == '/')
        n.erase(n.begin());
    return platform::FindFileNoCase(platform::JoinPath(platform::JoinPath(programFolder, "Bitmaps"), n));
}

QImage LoadScreenPicture(const std::string& path, int width, int height, bool hiRes, bool bmpKey,
                         std::string* error)
{
    auto fail = [&](const char* why)
    {
        if (error) *error = why;
        return QImage();
    };
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) return fail("the file does not exist");
    // stat succeeds for folders too, so they are turned away here, before the decoder is handed
    // one.
    if (!S_ISREG(st.st_mode)) return fail("it is not a regular file");
    if (width <= 0 || height <= 0) return fail("the control has no size");

    imaging::CxImage picture;
    if (!picture.Load(path.c_str())) return fail("the picture cannot be decoded");
    bool scaled = hiRes
                      ? picture.ResampleInterpolated(width, height, imaging::IM_BICUBIC2, imaging::OM_REPEAT)
                      : picture.Resample(width, height, 1);
    if (!scaled || picture.Width() != width || picture.Height() != height)
        return fail("the picture cannot be scaled");

    return PictureToQImage(picture, bmpKey);
}

QImage LoadPictureFrame(const std::string& path, int frame, int width, int height, bool hiRes, std::string* error)
{
    auto fail = [&](const char* why)
    {
        if (error) *error = why;
        return QImage();
    };
    if (!platform::FileExists(path)) return fail("the file does not exist");
    if (width <= 0 || height <= 0) return fail("the control has no size");
    imaging::CxImage picture;
    if (!picture.Load(path.c_str())) return fail("the picture cannot be decoded");
    // Frame 0 is the left half, frame 1 the right; of an odd width the last column
    // belongs to neither.
    const int32_t half = int32_t(picture.Width()) / 2;
    // A picture 41 pixels wide gives half = 20: frame 0 is columns 0 to 19, frame 1 columns 20 to
    // 39, and column 40 is dropped.
    if (half < 1) return fail("the picture is too narrow for two frames");
    const int32_t left = frame == 0 ? 0 : half;
    // Cutting comes before scaling so that interpolation at the seam cannot mix in columns of the
    // other frame.
    if (!picture.Crop(left, 0, left + half, int32_t(picture.Height()))) return fail("the frame cannot be cut out");
    const bool scaled = hiRes
                            ? picture.ResampleInterpolated(width, height, imaging::IM_BICUBIC2, imaging::OM_REPEAT)
                            : picture.Resample(width, height, 1);
    if (!scaled || picture.Width() != width || picture.Height() != height)
        return fail("the picture cannot be scaled");
    return PictureToQImage(picture, false);
}

QImage PictureToQImage(const imaging::CxImage& picture, bool bmpKey)
{
    const int width = int(picture.Width()), height = int(picture.Height());
    const bool indexed = picture.IsIndexed();
    QImage out(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
    {
        // The image object keeps its rows bottom-up.
        const int32_t row = height - 1 - y;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
        {
            const imaging::RGBQUAD c = picture.GetPixelColor(x, row, true);
            int alpha = picture.HasAlpha() ? picture.GetAlpha(x, row) : 255;
            // The key needs an exact match and overrides the picture's own alpha. For a palette
            // picture index 254 counts whatever colour that entry holds.
            if (bmpKey && ((indexed && picture.GetPixelIndex(x, row) == 254) ||
                           (c.rgbRed == 254 && c.rgbGreen == 254 && c.rgbBlue == 254)))
                alpha = 0;
            line[x] = qRgba(c.rgbRed, c.rgbGreen, c.rgbBlue, alpha);
        }
    }
    return out;
}

} // namespace corvane
