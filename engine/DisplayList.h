#pragma once
// The display list: one 168-byte record per planned move of the loaded program, back
// to back in "Display.dat" in the working folder, which the tool-path views draw and
// the recovery searches by line. Moves are recorded only while the engine generates
// the display list (file load, tool-path regeneration); the same call keeps the
// program's extents, tracing arcs through the preview planner, and the extents of
// the cut (X, Y, Z of the path grown by the radius of the tool in the spindle).
//
// The file is written in blocks of records, not one write per move, and read back
// whole into memory once the writer has closed it, so that another program
// truncating the file can never bring the reader down; the first record of each line
// is indexed as the records are read back.

#include "motion/geometry/PoseMath.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class MotionEngine;

static_assert(std::endian::native == std::endian::little,
              "Display.dat records are written as they lie in memory");

// One move. Coordinates are machine coordinates less the tool offsets (on a mill plus
// the work offsets of X, Y, Z); padding bytes are written as zero.
struct DisplayRecord
{
    uint8_t MoveKind; // 1 straight feed, traverse or thread move; 0 arc
    uint8_t Reserved1[7];
    double EndX, EndY, EndZ, EndA, EndB, EndC;
    double CentreX, CentreY, CentreZ;
    double Normal[3];
    double Turn;       // signed turns, -1.0 for G2 and +1.0 for G3
    double RequestedA; // the end A again
    int32_t LineNumber;
    uint8_t RapidMove;
    uint8_t Reserved125[3];
    double ToolLength; // tool length offset in force
    double ToolOffset; // tool X offset in force
    double FeedRate;   // units per second
    int16_t ToolNumber;
    uint8_t AbsoluteDistance; // G90 when the move was programmed
    uint8_t Reserved155[5];
    double Side; // cutter-compensation side 0, 1 or 2
};

static_assert(sizeof(DisplayRecord) == 168);
static_assert(offsetof(DisplayRecord, MoveKind) == 0);
static_assert(offsetof(DisplayRecord, Reserved1) == 1);
static_assert(offsetof(DisplayRecord, EndX) == 8);
static_assert(offsetof(DisplayRecord, EndY) == 16);
static_assert(offsetof(DisplayRecord, EndZ) == 24);
static_assert(offsetof(DisplayRecord, EndA) == 32);
static_assert(offsetof(DisplayRecord, EndB) == 40);
static_assert(offsetof(DisplayRecord, EndC) == 48);
static_assert(offsetof(DisplayRecord, CentreX) == 56);
static_assert(offsetof(DisplayRecord, CentreY) == 64);
static_assert(offsetof(DisplayRecord, CentreZ) == 72);
static_assert(offsetof(DisplayRecord, Normal) == 80);
static_assert(offsetof(DisplayRecord, Turn) == 104);
static_assert(offsetof(DisplayRecord, RequestedA) == 112);
static_assert(offsetof(DisplayRecord, LineNumber) == 120);
static_assert(offsetof(DisplayRecord, RapidMove) == 124);
static_assert(offsetof(DisplayRecord, Reserved125) == 125);
static_assert(offsetof(DisplayRecord, ToolLength) == 128);
static_assert(offsetof(DisplayRecord, ToolOffset) == 136);
static_assert(offsetof(DisplayRecord, FeedRate) == 144);
static_assert(offsetof(DisplayRecord, ToolNumber) == 152);
static_assert(offsetof(DisplayRecord, AbsoluteDistance) == 154);
static_assert(offsetof(DisplayRecord, Reserved155) == 155);
static_assert(offsetof(DisplayRecord, Side) == 160);

class DisplayList
{
  public:
    static constexpr const char* FileName = "Display.dat";
    static constexpr int BlockRecords = 1024;   // records written per block
    static constexpr int MaxTraceCycles = 3000; // preview cycles per traced arc

    explicit DisplayList(MotionEngine& engine);
    ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // Records one planned move while the engine generates the display list.
    void AddMove(bool isLine, double x, double y, double z, double a, double b, double c, PoseCart centre,
                 PoseCart normal, int turns, bool rapid);

    // Copies record index into out: an index outside the recorded ones reads record 0;
    // a record not in the file reads all zero; while the writer is open the file is not
    // read and the record reads as a line.
    DisplayRecord* GetRecord(DisplayRecord* out, int index);

    // The index of the first record a program line made, -1 for none. The index is
    // built once per display list, when its records are read back.
    int32_t FirstRecordOfLine(int32_t line);
    // Reads the records back (once the writer has closed the file) and indexes them;
    // false while there is nothing to read. Done at the first record asked for.
    bool LoadReader();

    // Writes what is buffered and closes the file (the end of the display run).
    void CloseWriter();
    // Drops the records read back (a new generation, a closed program).
    void ReleaseReader();

    bool WriterOpen() const { return fd_ >= 0; }
    bool ReaderLoaded() const { return loaded_; }
    std::string FilePath() const;

  private:
    bool CreateFile();
    void Restart();
    bool Flush();
    void TraceArc(const double end[6], PoseCart centre, PoseCart normal, int turns);
    void WidenByCircle(PoseCart centre, PoseCart normal, const double end[3]);
    void WidenPoint(const double p[3], int axes);
    void WidenCut(const double p[3]);

    MotionEngine& engine_;
    int fd_ = -1;
    std::vector<DisplayRecord> pending_; // records waiting for the next block write
    int32_t written_ = 0;                // records in the file
    std::vector<DisplayRecord> records_; // the file read back
    bool loaded_ = false;
    // Line -> index of its first record, built with the records.
    std::unordered_map<int32_t, int32_t> firstOfLine_;
    double workOffset_[3] = {}; // X, Y, Z work offsets in mill mode, else zero
    double toolRadius_ = 0.0;   // radius of the tool in the spindle, current units
};
