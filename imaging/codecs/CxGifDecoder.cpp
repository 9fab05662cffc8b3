/*
 * Reads a GIF stream and leaves one composed frame, or a 24-bit merge of the frames, in the image
 * object itself. Decode parses the screen header, has CountFrames walk the blocks and rewind, then
 * walks them again through the same ScanBlocks, decoding as it goes. Raster bytes pass from
 * NextByte's read buffer through NextCode's sub-block buffer to DecodeLzw, which hands finished
 * rows to WriteLine. MixFrame paints the frame over the previous picture, and the result becomes
 * the base for the next one. The read buffer runs ahead of the raster, so Reposition must correct
 * the stream before the walk goes on.
 */
#include "imaging/codecs/CxGifDecoder.h"
#include "imaging/detail/LittleEndian.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging
{

using detail::Le16;

namespace
{
// DecodeLzw returns these two before any pixel is written.
constexpr int kBadCodeSize = -20;
constexpr int kNoLineBuffer = -10;
// An image callback answers ScanBlocks with one of these. kStop ends the walk and keeps what was
// decoded; Decode turns only kAbort into a failure.
constexpr int kGoOn = 0;
constexpr int kStop = 1;
constexpr int kAbort = -1;

// Rounds up to a depth that WriteLine can produce: 1, 4 or 8 bits. An 8-entry table gets 4 bits, a
// 32-entry one gets 8.
int BitsForTable(int entries)
{
    if (entries <= 2) return 1;
    if (entries <= 16) return 4;
    return 8;
}

// Skips data sub-blocks up to and including the zero-size block that ends them. The data is
// read rather than sought over: a seek would throw away the stream's read buffer each time.
void SkipSubBlocks(CxFileStream& stream)
{
    BYTE size = 0;
    // A sub-block's size is one byte, so 255 bytes hold the largest.
    BYTE scratch[255];
    while (stream.Read(&size, 1, 1) == 1 && size != 0)
        if (stream.Read(scratch, 1, size) != size) return;
}
} // namespace

CxGifDecoder::CxGifDecoder() : CxImage(CXIMAGE_FORMAT_GIF)
{
    std::memset(buffer_, 0, sizeof buffer_);
    std::memset(subBlock_, 0, sizeof subBlock_);
    std::memset(stack_, 0, sizeof stack_);
    std::memset(suffix_, 0, sizeof suffix_);
    std::memset(prefix_, 0, sizeof prefix_);
}

bool CxGifDecoder::ReadDescriptor(CxFileStream& stream, CxGifImageDescriptor& d)
{
    BYTE raw[9];
    if (stream.Read(raw, 9, 1) != 1) return false;
    d.left = Le16(raw);
    d.top = Le16(raw + 2);
    d.width = Le16(raw + 4);
    d.height = Le16(raw + 6);
    d.flags = raw[8];
    return true;
}

// The callers derive entries from a three-bit field, so it runs from 2 to 256. The count is set
// even when the read falls short.
bool CxGifDecoder::ReadTable(CxFileStream& stream, CxGifColorTable& table, int entries)
{
    table.count = WORD(entries);
    return stream.Read(table.rgb, 3, size_t(entries)) == size_t(entries);
}

// Both walks go through here so that they accept and pass over the same images: the frame number
// checked against the count in Decode has to mean the same image in the second walk. Running out
// of data gives kStop, so a file without its trailer still yields the frames before the end.
template <class OnImage>
int CxGifDecoder::ScanBlocks(CxFileStream& stream, const CxGifScreen& screen, bool decoding, OnImage onImage)
{
    // After garbage the walk resumes at the first byte that follows a zero byte. Images that do
    // not fit the logical screen are passed over.
    bool blockStart = true;
    for (;;)
    {
        BYTE b = 0;
        if (stream.Read(&b, 1, 1) != 1) return kStop;
        // A positive escape is a request to give up; it is looked at between blocks, and only in
        // the decoding walk.
        if (decoding && state_.escape > 0) return kAbort;
        if (!blockStart && b != 0) continue;
        if (b == '!')
        {
            // While decoding, an extension that cannot be read ends the walk.
            if (!ReadExtension(stream) && decoding) return kStop;
            continue;
        }
        if (b == ';') return kStop;
        if (b != ',')
        {
            // A zero byte here keeps or restores the block start; any other unknown byte drops it,
            // and the test above then discards everything up to the next zero.
            blockStart = b == 0;
            continue;
        }
        CxGifImageDescriptor d{};
        if (!ReadDescriptor(stream, d)) return kStop;
        // The stream stands just behind the descriptor, so the image's remaining bytes go through
        // the resynchronising above.
        if (d.left + d.width > screen.width || d.top + d.height > screen.height) continue;
        const int rc = onImage(d);
        if (rc != kGoOn) return rc;
    }
}

bool CxGifDecoder::Decode(CxFileStream& stream)
{
    BYTE raw[13];
    // Four characters are compared, so both GIF87a and GIF89a pass.
    if (stream.Read(raw, 13, 1) != 1 || std::memcmp(raw, "GIF8", 4) != 0) return false;
    CxGifScreen screen{};
    std::memcpy(screen.signature, raw, 6);
    screen.width = Le16(raw + 6);
    screen.height = Le16(raw + 8);
    screen.flags = raw[10];
    screen.background = raw[11];
    screen.aspect = raw[12];

    // An escape of -1 asks for the dimensions alone: they go straight into the header, and no
    // pixels are created.
    if (state_.escape == -1)
    {
        header_.biWidth = screen.width;
        header_.biHeight = screen.height;
        return true;
    }

    // Every frame lies within the logical screen, whose size the canvas takes: a screen too large
    // for the image is refused before anything is allocated.
    if (!CheckSizeLimit(screen.width, screen.height)) return false;

    auto table = std::make_unique<CxGifColorTable>();
    const bool globalTable = (screen.flags & 0x80) != 0;
    // The low three bits give the table size as a power of two: 0 means 2 entries, 7 means 256.
    table->count = WORD(1 << ((screen.flags & 7) + 1));
    if (globalTable) ReadTable(stream, *table, table->count);
    // level picks the way frames are composed: below 2 on a palette canvas, at 2 on a 24-bit one.
    // It reaches 2 only with no global table, more than one frame, and a first frame both narrower
    // and lower than the screen. For example, three frames starting with a 50x40 one on a 100x80
    // screen go 1, then 2.
    int level = globalTable ? 0 : 1;

    const int count = CountFrames(stream, *table, screen);
    state_.frameCount = count;
    // With no frames found, every frame number fails here, so the walk below has at least one
    // image to deliver.
    if (state_.frame < 0 || state_.frame >= count) return false;
    if (count == 1) level = 0;

    int image = 0;
    int previousDisposal = 0;
    int firstTransparent = -1;
    bool haveLocalOrGlobal = globalTable;
    std::unique_ptr<CxImage> trueColour;
    const int outcome = ScanBlocks(
        stream, screen, true,
        [&](const CxGifImageDescriptor& d) -> int
        {
            if (image == 0 && d.width != screen.width && d.height != screen.height) ++level;
            if (d.flags & 0x80)
            {
                ReadTable(stream, *table, 1 << ((d.flags & 7) + 1));
                haveLocalOrGlobal = true;
            }
            const int bits = BitsForTable(table->count);

            // The canvas the frames are composed on, at the logical screen's size.
            std::unique_ptr<CxGifDecoder> canvas;
            if (level < 2)
            {
                // The canvas has to be taken before Create below, because the frame is decoded
                // into this object, which until then holds the picture composed so far.
                canvas = std::make_unique<CxGifDecoder>();
                canvas->CopyInfo(*this);
                if (image == 0)
                {
                    if (canvas->Create(screen.width, screen.height, DWORD(bits), CXIMAGE_FORMAT_GIF))
                        canvas->Clear(control_.transparentIndex);
                    firstTransparent = state_.transparentIndex;
                }
                else
                {
                    canvas->CopyFrom(*this, true, true);
                    // Disposal 2 asks for the previous frame's area to be given up; here the whole
                    // canvas is cleared before the new frame is painted.
                    if (previousDisposal == 2) canvas->Clear(BYTE(firstTransparent));
                }
            }

            // Frames of no size, or too large to create, keep their place in the count but have
            // their raster skipped.
            int badCodes = 0;
            long rasterStart = stream.Tell();
            const bool created =
                d.width && d.height && Create(d.width, d.height, DWORD(bits), CXIMAGE_FORMAT_GIF);
            if (created)
            {
                if (haveLocalOrGlobal)
                {
                    BYTE red[256], green[256], blue[256];
                    // Entries beyond the table stay white.
                    std::memset(red, 255, sizeof red);
                    std::memset(green, 255, sizeof green);
                    std::memset(blue, 255, sizeof blue);
                    for (int i = 0; i < table->count; ++i)
                    {
                        red[i] = table->rgb[i][0];
                        green[i] = table->rgb[i][1];
                        blue[i] = table->rgb[i][2];
                    }
                    // A transparent index may lie beyond a short table. With 16 colours and index
                    // 200, a 16-entry palette would have no entry for it, so all 256 are set.
                    const DWORD n =
                        (state_.transparentIndex != -1 && table->count < 256) ? 256 : table->count;
                    SetPaletteChannels(n, red, green, blue);
                }
                DecodeRaster(stream, d, bits, badCodes, rasterStart);
                if (state_.escape) return kAbort;

                if (level < 2)
                {
                    canvas->MixFrame(*this, d);
                    // The canvas keeps the first frame's transparent index throughout, whatever
                    // later frames declare.
                    canvas->SetTransparentIndex(firstTransparent);
                    // Only the frame's own entries: a frame of fewer colours than the
                    // canvas leaves the canvas's other entries as they were.
                    canvas->SetPalette(GetPalette(), header_.biClrUsed);
                    // The composed picture replaces the lone frame, so the next frame's canvas is
                    // copied from it.
                    MoveFrom(*canvas);
                }
                else
                {
                    // True-colour accumulation: every frame is painted, in its own palette colours,
                    // onto one 24-bit canvas.
                    state_.frame = count - 1;
                    if (!trueColour)
                    {
                        trueColour = std::make_unique<CxImage>(CXIMAGE_FORMAT_GIF);
                        trueColour->SetSizeLimit(GetSizeLimit());
                        trueColour->Create(screen.width, screen.height, 24, CXIMAGE_FORMAT_GIF);
                    }
                    if (trueColour->IsValid())
                        for (int y = 0; y < d.height; ++y)
                            for (int x = 0; x < d.width; ++x)
                                trueColour->SetPixelColor(d.left + x, screen.height - 1 - (d.top + y),
                                                          GetPixelColor(x, d.height - 1 - y, true), false);
                }
                Reposition(stream, badCodes, rasterStart);
            }
            else
            {
                // Puts back the picture composed so far, so an undecodable frame leaves it
                // unchanged.
                if (level < 2) MoveFrom(*canvas);
                BYTE codeSize = 0;
                stream.Read(&codeSize, 1, 1);
                SkipSubBlocks(stream);
            }
            // Kept aside because the next frame's control extension overwrites control_ before
            // that frame is composed.
            previousDisposal = (control_.flags >> 2) & 7;
            if (image == state_.frame) return kStop;
            ++image;
            return kGoOn;
        });
    if (outcome == kAbort) return false;

    if (trueColour && trueColour->IsValid())
    {
        if (control_.flags & 1)
        {
            // A 24-bit picture has no palette to index, so the transparent index is turned into
            // its colour. This must come before MoveFrom, while the last decoded frame's palette
            // is still here.
            const RGBQUAD c = GetPaletteColor(BYTE(state_.transparentIndex));
            trueColour->SetTransparentColor(DWORD(c.rgbBlue) | (DWORD(c.rgbGreen) << 8) |
                                            (DWORD(c.rgbRed) << 16));
            trueColour->SetTransparentIndex(0);
        }
        MoveFrom(*trueColour);
    }
    return IsValid();
}

// DecodeLzw's result is not passed on: rows written before a failure stay in the image, and
// badCodes alone tells the caller how to find the next block.
bool CxGifDecoder::DecodeRaster(CxFileStream& stream, const CxGifImageDescriptor& d, int, int& badCodes,
                                long& rasterStart)
{
    CxRowIterator it(this);
    it.StartAtTop();
    rowCount_ = d.height;
    nextRow_ = 0;
    rowStep_ = 8;
    passNumber_ = 0;
    interlaced_ = (d.flags & 0x40) != 0;
    // An index at the buffer's end makes the first NextByte refill, so no bytes of an earlier
    // frame are used.
    readIndex_ = kBufferSize;
    fillCount_ = 0;
    badCodes = 0;
    rasterStart = stream.Tell();
    DecodeLzw(stream, it, d.width, badCodes);
    return true;
}

// The difference of the two indices is minus the number of unread bytes in the buffer. With 200
// bytes buffered and 150 used, the seek is 150 - 200 + 1 = -49, where the 1 counts the terminator.
// After bad codes that position means little, so the next image is searched for from the raster's
// start.
void CxGifDecoder::Reposition(CxFileStream& stream, int badCodes, long rasterStart)
{
    if (badCodes)
        SeekNextImage(stream, rasterStart);
    else
        // Just past the zero byte that ends the raster: the part of the read buffer not used is
        // given back to the stream.
        stream.Seek(long(readIndex_) - long(fillCount_) + 1, SEEK_CUR);
}

bool CxGifDecoder::ReadExtension(CxFileStream& stream)
{
    BYTE label = 0;
    if (stream.Read(&label, 1, 1) != 1) return false;
    bool ok = true;
    if (label == 0xF9)
    {
        BYTE size = 0, raw[4] = {};
        if (stream.Read(&size, 1, 1) != 1) return false;
        // Four bytes are read whatever the size says, and the block counts as good only if the
        // size was 4 too.
        ok = stream.Read(raw, 1, 4) == size;
        control_.flags = raw[0];
        control_.delay = Le16(raw + 1);
        control_.transparentIndex = raw[3];
        if (ok)
        {
            if (control_.flags & 1) state_.transparentIndex = control_.transparentIndex;
            state_.frameDelay = control_.delay;
            // Bits 2 to 4 hold the disposal: flags of 0x09 mean disposal 2 with a transparent
            // index.
            disposal_ = (control_.flags >> 2) & 7;
        }
    }
    else if (label == 0xFE)
    {
        BYTE size = 0;
        if (stream.Read(&size, 1, 1) != 1) return false;
        // Only the first sub-block of a comment is kept, at most 255 characters and the closing
        // zero; SkipSubBlocks passes over the rest.
        ok = size == 0 || stream.Read(comment_, size, 1) == 1;
        comment_[size] = 0;
    }
    else if (label == 0xFF)
    {
        BYTE size = 0;
        if (stream.Read(&size, 1, 1) != 1 || size != 11) return false;
        BYTE id[11];
        if (stream.Read(id, 11, 1) != 1) return false;
        if (stream.Read(&size, 1, 1) != 1) return false;
        std::vector<BYTE> data(size);
        ok = size == 0 || stream.Read(data.data(), size, 1) == 1;
        // The loop count follows a leading byte, so three bytes are needed: 1, 5, 0 gives 5.
        if (ok && size > 2) loopCount_ = Le16(data.data() + 1);
    }
    if (ok) SkipSubBlocks(stream);
    return ok;
}

int CxGifDecoder::CountFrames(CxFileStream& stream, const CxGifColorTable& table, const CxGifScreen& screen)
{
    // Counting walks the block structure: each raster's sub-blocks are skipped, not decoded.
    const long start = stream.Tell();
    // Local tables have to be read to get past them; they go into a copy so that the caller's
    // table keeps its colours for the decoding walk.
    auto copy = std::make_unique<CxGifColorTable>(table);
    int count = 0;
    ScanBlocks(stream, screen, false,
               [&](const CxGifImageDescriptor& d) -> int
               {
                   ++count;
                   if (d.flags & 0x80) ReadTable(stream, *copy, 1 << ((d.flags & 7) + 1));
                   BYTE codeSize = 0;
                   if (stream.Read(&codeSize, 1, 1) != 1) return kStop;
                   SkipSubBlocks(stream);
                   return kGoOn;
               });
    // Decoding starts from the same first block, so the stream has to go back.
    stream.Seek(start, SEEK_SET);
    return count;
}

// Hands out raster bytes one at a time, or -1 once the stream is exhausted. After a short fill the
// index stops at fillCount_, below the refill threshold, so further calls keep returning -1.
int CxGifDecoder::NextByte(CxFileStream& stream)
{
    if (readIndex_ >= kBufferSize - 1)
    {
        fillCount_ = int(stream.Read(buffer_, 1, kBufferSize - 1));
        if (fillCount_ < kBufferSize - 1) buffer_[fillCount_] = 0xFF;
        readIndex_ = 0;
    }
    if (readIndex_ >= fillCount_) return -1;
    return buffer_[readIndex_++];
}

// Sets up the code space: a minimum size of 8 gives 9-bit codes, a limit of 512, clear code 256,
// end code 257 and 258 as the first free entry.
void CxGifDecoder::InitDecoder(int minimumCodeSize)
{
    codeSize_ = minimumCodeSize + 1;
    codeLimit_ = 1 << codeSize_;
    clearCode_ = 1 << minimumCodeSize;
    endCode_ = clearCode_ + 1;
    firstFree_ = nextFree_ = clearCode_ + 2;
    bitsLeft_ = 0;
    bytesLeft_ = 0;
    std::memset(stack_, 0, sizeof stack_);
    std::memset(suffix_, 0, sizeof suffix_);
    std::memset(prefix_, 0, sizeof prefix_);
}

// Codes are packed from the low bit up and may straddle bytes and sub-blocks. For a 9-bit code on
// a fresh byte, the second byte is shifted left by 8, 16 - 9 = 7 bits remain, and the next call
// starts with that byte shifted right by 1. A negative result means the data ran out.
short CxGifDecoder::NextCode(CxFileStream& stream)
{
    // Starts the next data sub-block: its size, then its bytes into the sub-block buffer.
    auto startSubBlock = [&]() -> int
    {
        const int size = NextByte(stream);
        if (size < 0) return size;
        bytesLeft_ = size;
        subBlockPointer_ = subBlock_;
        for (int i = 0; i < size; ++i)
        {
            const int b = NextByte(stream);
            if (b < 0) return b;
            subBlock_[i] = BYTE(b);
        }
        return 0;
    };
    if (bitsLeft_ == 0)
    {
        if (bytesLeft_ <= 0)
        {
            const int rc = startSubBlock();
            if (rc < 0) return short(rc);
        }
        currentByte_ = *subBlockPointer_++;
        bitsLeft_ = 8;
        --bytesLeft_;
    }
    // A zero-size sub-block leaves bytesLeft_ at -1 after the step above, so the raster's
    // terminator acts as an end code.
    if (bytesLeft_ < 0) return short(endCode_);
    int value = currentByte_ >> (8 - bitsLeft_);
    while (codeSize_ > bitsLeft_)
    {
        if (bytesLeft_ <= 0)
        {
            const int rc = startSubBlock();
            if (rc < 0) return short(rc);
        }
        currentByte_ = *subBlockPointer_++;
        value |= int(currentByte_) << bitsLeft_;
        bitsLeft_ += 8;
        --bytesLeft_;
    }
    bitsLeft_ -= codeSize_;
    return short(value & ((1 << codeSize_) - 1));
}

short CxGifDecoder::DecodeLzw(CxFileStream& stream, CxRowIterator& it, int lineWidth, int& badCodes)
{
    badCodes = 0;
    const int minimumCodeSize = NextByte(stream);
    if (minimumCodeSize < 0) return short(minimumCodeSize);
    if (minimumCodeSize < 2 || minimumCodeSize > 9) return kBadCodeSize;
    InitDecoder(minimumCodeSize);

    std::vector<BYTE> line;
    try
    {
        line.resize(size_t(lineWidth) + 1);
    }
    catch (...)
    {
        return kNoLineBuffer;
    }
    BYTE* out = line.data();
    int count = lineWidth;
    int stackTop = 0;
    int oldCode = 0, firstChar = 0;

    auto emit = [&](BYTE v) -> int
    {
        *out++ = v;
        if (--count == 0)
        {
            const int rc = WriteLine(it, line.data(), lineWidth);
            if (rc < 0) return rc;
            out = line.data();
            count = lineWidth;
        }
        return 0;
    };

    int c = NextCode(stream);
    while (c != endCode_)
    {
        // Data that stops early is not an error: complete rows are already written, and the
        // unfinished one is dropped.
        if (c < 0) return 0;
        if (c == clearCode_)
        {
            // A clear code only resets the widths and the free index; old entries can stay, since
            // codes at or above nextFree_ are never looked up.
            codeSize_ = minimumCodeSize + 1;
            nextFree_ = firstFree_;
            codeLimit_ = 1 << codeSize_;
            do
                c = NextCode(stream);
            while (c == clearCode_);
            if (c < 0) return 0;
            if (c == endCode_) break;
            // Right after a clear there is no previous string to build on, so a code outside the
            // table is replaced by 0.
            if (c >= nextFree_) c = 0;
            oldCode = firstChar = c;
            const int rc = emit(BYTE(c));
            if (rc < 0) return short(rc);
        }
        else
        {
            int code = c;
            if (code >= nextFree_)
            {
                // A code equal to nextFree_ is legal: it names the entry about to be added, which
                // is the previous string plus its own first character. A higher one cannot occur
                // in sound data, so it is counted, and decoded the same way.
                if (code > nextFree_) ++badCodes;
                code = oldCode;
                stack_[stackTop++] = BYTE(firstChar);
            }
            // A chain is at most as long as the table: corrupt prefixes cannot loop forever or
            // run past the stack.
            while (code >= firstFree_ && stackTop < int(sizeof stack_) - 1)
            {
                stack_[stackTop++] = suffix_[code];
                code = prefix_[code];
            }
            stack_[stackTop++] = BYTE(code);
            // The new entry is the previous string plus the first character of this one, which is
            // what code holds after the chain has been followed. Once the table is full, nothing
            // more is added until a clear code.
            if (nextFree_ < codeLimit_)
            {
                suffix_[nextFree_] = BYTE(code);
                firstChar = code;
                prefix_[nextFree_] = uint16_t(oldCode);
                ++nextFree_;
                oldCode = c;
            }
            // Codes widen as soon as the current width is used up: at 512 entries they go from 9
            // to 10 bits. They stop at 12, the most the format allows.
            if (nextFree_ >= codeLimit_ && codeSize_ < 12)
            {
                codeLimit_ *= 2;
                ++codeSize_;
            }
            // The string comes off the stack in order, a run at a time up to the end of the line.
            while (stackTop > 0)
            {
                const int n = std::min(stackTop, count);
                for (int k = 0; k < n; ++k)
                    *out++ = stack_[--stackTop];
                count -= n;
                if (count == 0)
                {
                    const int rc = WriteLine(it, line.data(), lineWidth);
                    if (rc < 0) return short(rc);
                    out = line.data();
                    count = lineWidth;
                }
            }
        }
        c = NextCode(stream);
    }
    // An end code in mid-row still gets the pixels so far written.
    if (count != lineWidth) return short(WriteLine(it, line.data(), lineWidth - count));
    return 0;
}

// Takes one byte per pixel and packs it in place for 4-bit and 1-bit images. The write position
// never overtakes the read position, so no pixel is lost: 3 and 10 become 0x3A, and 1, 0, 1 become
// 0xA0. The first pixel of each packed byte overwrites it whole, which clears what was there.
int CxGifDecoder::WriteLine(CxRowIterator& it, BYTE* pixels, int length)
{
    const int bits = BitsPerPixel();
    const int width = Width();
    if (bits == 4)
        for (int x = 0; x < width; ++x)
        {
            BYTE& d = pixels[x >> 1];
            const BYTE v = pixels[x] & 15;
            d = (x & 1) ? BYTE((d & 0xF0) | v) : BYTE(v << 4);
        }
    else if (bits == 1)
        for (int x = 0; x < width; ++x)
        {
            BYTE& d = pixels[x >> 3];
            const BYTE v = pixels[x] & 1;
            d = (x & 7) ? BYTE(d | (v << (7 - (x & 7)))) : BYTE(v << 7);
        }

    if (interlaced_)
    {
        it.SetRow(rowCount_ - nextRow_ - 1);
        it.WriteRow(pixels, length);
        nextRow_ += rowStep_;
        if (nextRow_ >= rowCount_)
        {
            // The first pass runs from row 0 and the second from row 4, both in steps of 8; after
            // that the step halves, giving starts of 2 and 1. The loop skips passes whose first
            // row lies outside a low image: with 3 rows the order is 0, 2, 1.
            do
            {
                if (passNumber_ > 0) rowStep_ /= 2;
                ++passNumber_;
            } while (rowStep_ / 2 >= rowCount_ && rowStep_ > 1);
            nextRow_ = rowStep_ / 2;
        }
        return 0;
    }
    // Surplus pixels after the bottom row give -1, which makes DecodeLzw stop.
    if (!IsInside(it.Column(), it.Row())) return -1;
    it.WriteRow(pixels, length);
    it.NextRowDown();
    return 0;
}

// Looks for a comma preceded by a zero byte and steps back onto it, so that ScanBlocks reads it as
// the start of an image. previous starts at 0, so a comma at the given position counts as well. If
// none is found, the stream is left at its end and the walk stops there.
long CxGifDecoder::SeekNextImage(CxFileStream& stream, long position)
{
    stream.Seek(position, SEEK_SET);
    int previous = 0;
    BYTE b = 0;
    while (stream.Read(&b, 1, 1) == 1)
    {
        if (b == ',' && previous == 0)
        {
            stream.Seek(-1, SEEK_CUR);
            return stream.Tell();
        }
        previous = b;
    }
    return -1;
}

void CxGifDecoder::MixFrame(const CxImage& frame, const CxGifImageDescriptor& d)
{
    if (!IsValid() || !frame.IsValid()) return;
    const int W = Width(), H = Height();
    const int fh = frame.Height();
    // Rows count from the bottom: a frame 30 high with top 10 on a canvas of 100 covers rows 60 to
    // 89, and its own row 0 goes to row 60.
    const int firstRow = std::max(0, H - d.top - fh);
    const int lastRow = H - d.top;
    const int lastColumn = std::min(W, d.left + frame.Width());
    const int transparent = frame.GetTransparentIndex();
    const bool bytes = BitsPerPixel() == 8 && frame.BitsPerPixel() == 8;
    for (int y = firstRow, i = 0; y < lastRow && i < fh; ++y, ++i)
    {
        if (bytes)
        {
            // Whole bytes: the common case of 256-colour frames, one row at a time.
            const BYTE* src = frame.GetBits(DWORD(i));
            BYTE* dst = GetBits(DWORD(y)) + d.left;
            const int n = lastColumn - d.left;
            for (int j = 0; j < n; ++j)
                if (transparent == -1 || src[j] != BYTE(transparent)) dst[j] = src[j];
            continue;
        }
        // Other depths pack several pixels in a byte, or differ between frame and canvas, so each
        // index is read and set singly.
        for (int x = d.left, j = 0; x < lastColumn; ++x, ++j)
        {
            const BYTE index = frame.GetPixelIndex(j, i);
            if (transparent == -1 || index != BYTE(transparent)) SetPixelIndex(x, y, index);
        }
    }
}

} // namespace imaging
