#pragma once
// Pictures of the operator screens: a file of the program's "Bitmaps" folder decoded
// by the image object, scaled once to its control's size and made a QImage.

#include <QImage>

#include <string>

namespace imaging
{
class CxImage;
}

namespace corvane
{

// The decoded picture as a QImage, top row first. With bmpKey, palette index 254 and
// the colour (254, 254, 254) become transparent.
QImage PictureToQImage(const imaging::CxImage& picture, bool bmpKey);

// The path of a screen picture: "/" and "\" both separate, a leading separator is
// dropped, the name is looked up in <programFolder>/Bitmaps without regard to case.
std::string ScreenPicturePath(const std::string& programFolder, const std::string& name);

// Decodes the picture at path (a regular file only) and scales it to width x height:
// by interpolation when hiRes, else by nearest pixels. With bmpKey, palette index 254
// and the colour (254, 254, 254) become transparent. A null image when the file is
// missing or cannot be decoded; error (when given) says why.
QImage LoadScreenPicture(const std::string& path, int width, int height, bool hiRes, bool bmpKey,
                         std::string* error = nullptr);

// One of two frames that lie side by side in the picture at path (frame 0 the left
// half, 1 the right; of an odd width the last column belongs to neither), scaled to
// width x height as above, without transparency.
QImage LoadPictureFrame(const std::string& path, int frame, int width, int height, bool hiRes,
                        std::string* error = nullptr);

} // namespace corvane
