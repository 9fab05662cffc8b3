// libFuzzer target: the png decoder on arbitrary bytes.
//
// The library refuses a critical chunk whose check sum is wrong, and compressed data whose own
// check sum (at the end of the data chunks' joined stream) is wrong, so almost every changed byte
// of a header, palette or pixel would be refused there and the decoder behind it never reached.
// The target therefore gives the compressed stream and every chunk their correct sums before
// decoding, except in one input in sixteen (by size), which keeps the sums as they came so a
// wrong sum is still met.

#include "imaging/tests/fuzz/DecoderFuzz.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace
{
uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Where each chunk's data lies in the file.
struct Chunk
{
    size_t data;
    size_t length;
    bool isData;
};

std::vector<Chunk> Chunks(const std::vector<uint8_t>& file)
{
    // After the 8-byte signature: length, type, data, sum; a length beyond the end stops the walk.
    std::vector<Chunk> chunks;
    size_t at = 8;
    while (at + 12 <= file.size())
    {
        const uint64_t length = Be32(&file[at]);
        if (length > file.size() - at - 12) break;
        chunks.push_back({at + 8, size_t(length), std::memcmp(&file[at + 4], "IDAT", 4) == 0});
        at += 12 + length;
    }
    return chunks;
}

// Inflates the data chunks' joined stream and writes the sum of what it holds after its end.
// A stream that does not inflate to its end, or to more than a few megabytes, is left alone.
void FixStreamSum(std::vector<uint8_t>& file, const std::vector<Chunk>& chunks)
{
    std::vector<size_t> where; // file offset of every byte of the joined stream
    for (const Chunk& c : chunks)
        if (c.isData)
            for (size_t i = 0; i < c.length; ++i)
                where.push_back(c.data + i);
    if (where.size() < 2 + 4) return;
    std::vector<uint8_t> stream(where.size());
    for (size_t i = 0; i < where.size(); ++i)
        stream[i] = file[where[i]];

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return; // the raw stream after the 2-byte header
    z.next_in = stream.data() + 2;
    z.avail_in = uInt(stream.size() - 2);
    uLong sum = adler32(0, nullptr, 0);
    uint8_t out[16384];
    int rc = Z_OK;
    constexpr uLong kMostOut = 8u << 20;
    while (rc == Z_OK && z.total_out < kMostOut)
    {
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_NO_FLUSH);
        sum = adler32(sum, out, uInt(sizeof out - z.avail_out));
    }
    const size_t end = 2 + size_t(z.total_in);
    inflateEnd(&z);
    if (rc != Z_STREAM_END || end + 4 > stream.size()) return;
    for (int i = 0; i < 4; ++i)
        file[where[end + size_t(i)]] = uint8_t(sum >> (24 - 8 * i));
}

void FixSums(std::vector<uint8_t>& file)
{
    const std::vector<Chunk> chunks = Chunks(file);
    FixStreamSum(file, chunks);
    for (const Chunk& c : chunks)
    {
        const uint32_t sum = uint32_t(crc32(crc32(0, nullptr, 0), &file[c.data - 4], uInt(c.length + 4)));
        uint8_t* out = &file[c.data + c.length];
        for (int i = 0; i < 4; ++i)
            out[i] = uint8_t(sum >> (24 - 8 * i));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size % 16 == 15) return imaging::fuzz::DecodeAs(data, size, imaging::CXIMAGE_FORMAT_PNG);
    std::vector<uint8_t> file(data, data + size);
    FixSums(file);
    return imaging::fuzz::DecodeAs(file.data(), file.size(), imaging::CXIMAGE_FORMAT_PNG);
}
