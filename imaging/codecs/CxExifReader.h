#pragma once
#include "imaging/CxFileStream.h"

#include <cstdint>

namespace imaging
{

// What the EXIF block and the JPEG comment of a picture say.
struct CxExifInfo
{
    char version[5];
    char cameraMake[32];
    char cameraModel[40];
    char dateTime[20];
    int32_t height;
    int32_t width;
    int32_t orientation;
    int32_t isColor;
    int32_t process;
    int32_t flashUsed;
    float focalLength;
    float exposureTime;
    float apertureFNumber;
    float distance;
    float ccdWidth;
    float exposureBias;
    int32_t whitebalance;
    int32_t meteringMode;
    int32_t exposureProgram;
    int32_t isoEquivalent;
    int32_t compressionLevel;
    float focalPlaneXRes;
    float focalPlaneYRes;
    float focalPlaneUnits;
    float xResolution;
    float yResolution;
    float resolutionUnit;
    float brightness;
    char comments[1000];
    const uint8_t* thumbnailPointer;
    uint32_t thumbnailSize;
    bool isExif;
};

// Walks the marker sections at the head of a JPEG stream and decodes the EXIF block and the
// comment into a CxExifInfo record.
class CxExifReader
{
  public:
    static constexpr int kMaxSections = 21;
    static constexpr int kMaxDepth = 8;

    explicit CxExifReader(CxExifInfo* info = nullptr);
    ~CxExifReader();
    CxExifReader(const CxExifReader&) = delete;
    CxExifReader& operator=(const CxExifReader&) = delete;

    bool ReadSections(CxFileStream& stream, int mode);
    bool ProcessExif(const uint8_t* data, int length);
    bool ProcessDirectory(const uint8_t* directory, const uint8_t* base, unsigned length, CxExifInfo* info,
                          int depth = 0);
    void ProcessComment(const uint8_t* section, int length);
    void ProcessFrameHeader(const uint8_t* section, int length, int marker);
    double ConvertValue(const uint8_t* value, int format) const;
    int Get16(const void* p) const;
    int32_t Get32(const void* p) const;

    const char* LastError() const { return lastError_; }
    CxExifInfo* Info() const { return info_; }
    int SectionCount() const { return sectionCount_; }

  private:
    void SetError(const char* text);
    bool Visited(const uint8_t* directory);

    struct Section
    {
        uint8_t* data = nullptr;
        int32_t marker = 0;
        uint32_t size = 0;
    };
    CxExifInfo* info_;
    char lastError_[256] = {};
    int32_t exifImageWidth_ = 0;
    int motorolaOrder_ = 0;
    Section sections_[kMaxSections];
    int sectionCount_ = 0;
    bool ownsInfo_ = false;
    // Directories already walked in this block, so a link loop ends.
    const uint8_t* visited_[64] = {};
    int visitedCount_ = 0;
};

} // namespace imaging
