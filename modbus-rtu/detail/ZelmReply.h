// Checking and unpacking a slave's reply, apart from the port: the transaction loop hands the
// bytes it has collected to ScanReply after every read, and the exports unpack a reply that
// ScanReply accepted into the caller's arrays. Nothing here waits or touches a device.
#pragma once

#include "Zelm.h"

#include <cstdint>

namespace zelm
{

// Request and reply both fit the RTU maximum of 256 bytes, CRC included.
constexpr int kFrameBytes = 256;

uint16_t GetWord(const uint8_t* at);

// Whether the bytes at the front of the reply buffer can still be our reply: from our slave,
// for our function (or its exception) as far as they go.
bool MaybeOurs(const uint8_t* reply, int received, uint8_t slave, uint8_t function);

enum class ReplyState
{
    Incomplete, // no frame of ours yet: keep listening
    Done,       // our reply (or our exception) is at the front of the buffer, checked
    Broken      // a bad CRC, or a frame that cannot fit: throw the rest of the line away
};

struct ReplyScan
{
    ReplyState state = ReplyState::Incomplete;
    // With Done: MB_NO_ERROR for a reply, the slave's exception code otherwise.
    ZelmResult result = MB_NO_ERROR;
    // With Done: the reply's length, CRC included.
    int length = 0;
    // A whole frame of our slave and function that could not answer the request was dropped.
    bool unfit = false;
};

// What a reply must carry to answer its request: at least the data bytes asked for (the reads),
// the request's address echoed (the writes). A frame of our slave and function that does not
// (a reply to an earlier request that came after its time-out, when two transfers of one slave
// differ in what they ask) is not this request's reply.
struct ReplyFit
{
    int minDataBytes = 0;
    bool echoesAddress = false;
    uint16_t address = 0;
};
// The fit of the reply to a request frame (slave address and function first).
ReplyFit FitFor(const uint8_t* request);

// Looks at the received bytes of a kFrameBytes buffer for the reply to a request to slave for
// function. Whole frames of other slaves or functions, and frames of ours that do not fit, are
// dropped from the front (received shrinks); the frame of ours that fits ends the scan.
ReplyScan ScanReply(uint8_t* reply, int& received, uint8_t slave, uint8_t function, const ReplyFit& fit = {});

// The unpacking of a checked reply (the frame ScanReply left at the front). A reply that carries
// less than was asked for is broken (MB_CRC_ERROR) and nothing is written, so that no stale
// entry passes for a value.
// Functions 3, 4 and 23: count registers.
ZelmResult UnpackWords(const uint8_t* reply, uint16_t count, uint16_t* values);
// Functions 1 and 2: count bits, one an entry.
ZelmResult UnpackBits(const uint8_t* reply, uint16_t count, uint16_t* bits);
// Function 17: up to room of the identification bytes, one an entry; returns how many.
uint16_t UnpackSlaveId(const uint8_t* reply, uint16_t room, uint16_t* bytes);
// Function 7: the status byte.
uint16_t UnpackExceptionStatus(const uint8_t* reply);
// Function 8: the data word the slave echoed.
uint16_t UnpackDiagnosticsEcho(const uint8_t* reply);
// Function 20: for each sub-response its length, its reference type and its record words, up
// to room entries in all.
ZelmResult UnpackFileRecord(const uint8_t* reply, int room, uint16_t* values);

} // namespace zelm
