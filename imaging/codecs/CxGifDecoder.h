/*
 * Declares a GIF decoder that is itself the image it fills, together with the packed block layouts
 * it works with. The decoder keeps its read buffer, LZW tables and interlace position in members
 * rather than locals, so its methods depend on what earlier calls left there, and one object can
 * work through only one stream at a time.
 */
#pragma once
#include "imaging/CxFileStream.h"
#include "imaging/CxImage.h"

namespace imaging
{

#pragma pack(push, 1)
struct CxGifScreen
{
    char signature[6];
    WORD width;
    WORD height;
    BYTE flags;
    BYTE background;
    BYTE aspect;
};
struct CxGifImageDescriptor
{
    WORD left;
    WORD top;
    WORD width;
    WORD height;
    BYTE flags;
};
struct CxGifControl
{
    BYTE flags;
    WORD delay;
    BYTE transparentIndex;
};
#pragma pack(pop)
// WORD alignment would otherwise pad these structs to 14, 10 and 6 bytes, and they would no longer
// match the blocks in the file.
static_assert(sizeof(CxGifScreen) == 13);
static_assert(sizeof(CxGifImageDescriptor) == 9);
static_assert(sizeof(CxGifControl) == 4);

// The count is a WORD because a full table has 256 entries, one more than a BYTE can hold.
struct CxGifColorTable
{
    WORD resolution = 0;
    WORD count = 0;
    BYTE rgb[256][3] = {};
};

// GIF 87a and 89a with our own LZW decoder. Frames up to the requested one are composed on a
// canvas the size of the logical screen.
class CxGifDecoder : public CxImage
{
  public:
    CxGifDecoder();
    bool Decode(CxFileStream& stream);
    bool ReadExtension(CxFileStream& stream);
    int CountFrames(CxFileStream& stream, const CxGifColorTable& table, const CxGifScreen& screen);
    int NextByte(CxFileStream& stream);
    void InitDecoder(int minimumCodeSize);
    short NextCode(CxFileStream& stream);
    short DecodeLzw(CxFileStream& stream, CxRowIterator& it, int lineWidth, int& badCodes);
    int WriteLine(CxRowIterator& it, BYTE* pixels, int length);
    long SeekNextImage(CxFileStream& stream, long position);
    void MixFrame(const CxImage& frame, const CxGifImageDescriptor& descriptor);

    int LoopCount() const { return loopCount_; }
    int DisposalMethod() const { return disposal_; }
    const char* Comment() const { return comment_; }

  private:
    template <class OnImage>
    int ScanBlocks(CxFileStream& stream, const CxGifScreen& screen, bool decoding, OnImage onImage);
    static bool ReadDescriptor(CxFileStream& stream, CxGifImageDescriptor& d);
    static bool ReadTable(CxFileStream& stream, CxGifColorTable& table, int entries);
    // Hands badCodes and rasterStart back by reference; they are the two values Reposition takes.
    bool DecodeRaster(CxFileStream& stream, const CxGifImageDescriptor& d, int bits, int& badCodes,
                      long& rasterStart);
    void Reposition(CxFileStream& stream, int badCodes, long rasterStart);

    CxGifControl control_{};
    // interlace state
    int interlaced_ = 0, nextRow_ = 0, rowStep_ = 8, rowCount_ = 0, passNumber_ = 0;
    // read buffer
    static constexpr int kBufferSize = 16384;
    BYTE buffer_[kBufferSize];
    // Starts at the end of the buffer, with fillCount_ at 0, so nothing counts as buffered at
    // first.
    int readIndex_ = kBufferSize;
    int fillCount_ = 0;
    // LZW state
    int codeSize_ = 0, clearCode_ = 0, endCode_ = 0, firstFree_ = 0, nextFree_ = 0, codeLimit_ = 0;
    int bytesLeft_ = 0, bitsLeft_ = 0;
    BYTE currentByte_ = 0;
    BYTE subBlock_[257];
    BYTE* subBlockPointer_ = subBlock_;
    // GIF codes have at most 12 bits, so 4096 entries cover every code.
    BYTE stack_[4096];
    BYTE suffix_[4096];
    uint16_t prefix_[4096];

    // Zeroed, so Comment() gives an empty string until text is stored.
    char comment_[256] = {};
    int loopCount_ = 0;
    int disposal_ = 0;
};

} // namespace imaging
