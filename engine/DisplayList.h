#pragma once
// The display list: one 168-byte record per planned move of the loaded program, back
// to back in "Display.dat" in the working folder, which the tool-path views draw and
// the recovery searches by line. Moves are recorded only while the engine generates
// the display list (file load, tool-path regeneration); the same call keeps the
// program's extents, and the extents of the cut (X, Y, Z of the path grown by the
// radius of the tool in the spindle). An arc widens them by its two ends and by the
// points where it turns back along X, Y or Z, found in closed form.
//
// The file is written in blocks of records, not one write per move, on a thread of
// its own so that the system holding a write up never holds up the screens, and read
// back once the writer has closed it: one read straight into the records, a copy of our
// own, so that another program truncating the file can never bring the reader down.
// A file that is not the one written (replaced, or cut short) is refused whole, and
// the operator reads why. The first record of each line is indexed when it is first
// asked for.

#include "engine/FileBytes.h"
#include "motion/geometry/PoseMath.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>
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
    static constexpr int BlockRecords = 1024; // records written per block

    explicit DisplayList(MotionEngine& engine);
    ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // Records one planned move while the engine generates the display list.
    void AddMove(bool isLine, double x, double y, double z, double a, double b, double c, PoseCart centre,
                 PoseCart normal, int turns, bool rapid);

    // Copies record index into out: an index outside the recorded ones reads record 0;
    // with no file, or a file refused, every record reads all zero; while the writer is
    // open the file is not read and the record reads as a line.
    DisplayRecord* GetRecord(DisplayRecord* out, int index);

    // Every recorded move, for a view that draws them all: the records read back, held
    // once (the file's size in memory). Empty while the writer is open, with no file,
    // or when the file was refused.
    std::span<const DisplayRecord> Records();

    // The index of the first record a program line made, -1 for none. The index is
    // built once per display list, at the first line asked for.
    int32_t FirstRecordOfLine(int32_t line);
    // Reads the records back (once the writer has closed the file); false while there
    // is nothing to read. Done at the first record asked for.
    bool LoadReader();

    // Writes what is buffered and closes the file (the end of the display run).
    void CloseWriter();
    // Drops the records read back (a new generation, a closed program).
    void ReleaseReader();

    bool WriterOpen() const { return writer_ != nullptr; }
    std::string FilePath() const;

    // The status text when the file read back is not the one written.
    static constexpr const char* ReplacedText =
        "Display.dat was replaced by another program: the tool path is not shown. Load the file again.";
    static constexpr const char* CutShortText =
        "Display.dat was cut short by another program: the tool path is not shown. Load the file again.";
    static constexpr const char* RemovedText =
        "Display.dat was removed by another program: the tool path is not shown. Load the file again.";

  private:
    class Writer;

    bool CreateFile();
    void Restart();
    void Flush();
    void EndWriting();
    void Read();
    void Refuse(const char* text);
    void WidenArc(const double end[3], PoseCart centre, PoseCart normal, int turns);
    // A target as the machine goes to it: through the formula axes when they are on (a target
    // a formula fails on stays as programmed: the planner refuses that move).
    void ThroughFormulas(double target[6]) const;
    void WidenPoint(const double p[3]);
    void WidenCut(const double p[3]);
    void FollowUnits();

    MotionEngine& engine_;
    std::unique_ptr<Writer> writer_;     // while the file is open for writing
    std::vector<DisplayRecord> pending_; // records waiting for the next block write
    dev_t fileDevice_ = 0;               // the file written, to know it again when it is read
    ino_t fileInode_ = 0;
    FileBytes records_; // the file read back, records_.Size() / 168 records
    bool read_ = false; // read back (or refused) since the writer closed
    // Program line -> index of its first record (-1: none), built at the first question.
    std::vector<int32_t> firstOfLine_;
    bool indexed_ = false;
    double workOffset_[3] = {}; // X, Y, Z work offsets in mill mode, else zero
    double toolRadius_ = 0.0;   // radius of the tool in the spindle, current units
};
