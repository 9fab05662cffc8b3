#pragma once
#include "imaging/CxFileStream.h"
#include "imaging/CxImage.h"
#include "imaging/codecs/CxExifReader.h"

namespace imaging
{

// JPEG through libjpeg (the version 6b interface): colour, grey, CMYK and quantised output, with
// the resolution from the EXIF block or the JFIF header.
class CxJpegDecoder : public CxImage
{
  public:
    CxJpegDecoder();
    ~CxJpegDecoder() override;
    bool Decode(CxFileStream& stream);
    bool ReadExif(CxFileStream& stream);
    const CxExifInfo& ExifInfo() const { return exifInfo_; }
    void SetDitherMode(int mode) { ditherMode_ = mode; }

  private:
    CxExifReader* exif_ = nullptr;
    CxExifInfo exifInfo_{};
    int32_t ditherMode_ = 0;
};

} // namespace imaging
