#pragma once
// The loaded G-code program: the whole file is read into memory once, so that
// another program truncating, rewriting or deleting the file while Corvane runs
// it can never pull the bytes from under the feeder. An index of line starts
// points into that copy, built while the file is read: each slice is indexed and
// checked while it is still in the cache. In the copy every line ends in a NUL
// where the file has its "\n", so a line is handed to the interpreter as it lies,
// without being copied.
//
// Line numbers everywhere in the engine are indices into this index: lines of
// one byte or less (blank lines, a lone "%", a lone "\r") are not indexed, so
// the indices skip them.

#include "engine/FileBytes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class GCodeFile
{
  public:
    // A subroutine label: an "O" word at the start of an indexed line.
    struct Label
    {
        int32_t Number;
        int32_t Line;
    };
    static constexpr int MaxLabels = 1000;

    // Why a load failed. ErrorText() says it in the operator's words.
    enum class LoadError
    {
        None,
        CannotOpen,         // the system refused to open it (ErrorNumber says why)
        NotAFile,           // a folder, a FIFO, a device: only regular files are programs
        ReadFailed,         // the system failed while reading it (ErrorNumber says why)
        Empty,              // 0 bytes
        TooLarge,           // 4 GB or more: line offsets are 32-bit
        NoMemory,           // no room for its bytes
        ByteOrderMark,      // starts with a UTF-8 byte-order mark
        Utf16Text,          // starts with a UTF-16 byte-order mark
        NulByte,            // a NUL byte: the file is damaged, and a NUL would cut its line short
        LoneCarriageReturn, // a line ends in "\r" alone: its lines would run together
    };

    // Reads, checks and indexes the file. The previous program is dropped first,
    // so a failed load leaves nothing loaded. Never changes the file's permissions,
    // and never waits on a FIFO or a device: only a regular file is read.
    bool Load(const std::string& path);
    // Indexes text held in memory as it stands, without the checks of Load (tests,
    // the benchmark and the fuzz target use this).
    void LoadText(std::string_view text, const std::string& path = {});
    void Close();

    bool IsLoaded() const { return Loaded; }
    LoadError LastError() const { return Error; }
    // The file line (counted from 1, as an editor shows it) that made the text unfit; 0 when none.
    int32_t ErrorLine() const { return FaultLine; }
    // The system's error number behind CannotOpen and ReadFailed.
    int ErrorNumber() const { return FaultErrno; }
    // The status text for the last failed load of path, naming the file, the reason and the line.
    std::string ErrorText(const std::string& path) const;

    const std::string& Path() const { return FilePath; }
    int32_t LineCount() const { return static_cast<int32_t>(LineStarts.size()); }

    // The line's bytes up to, not including, its "\n" (a "\r" before it stays); a NUL
    // follows them, so data() reads as a C string. Text loaded with LoadText that
    // holds a NUL reads up to that NUL. Empty for an index outside 0..LineCount() - 1.
    std::string_view Line(int32_t index) const;

    const std::vector<Label>& Labels() const { return ProgramLabels; }
    // True when the program holds more than MaxLabels labels; the rest were ignored.
    bool LabelsOverflowed() const { return LabelOverflow; }

    // The label number of a line: true when the line's first "O" or "o" stands at
    // position 0 or 1; the number is read after it as C's atoi would (none gives 0).
    static bool ParseLabel(std::string_view line, int32_t& number);

  private:
    // What the scan of the text found that makes it unfit to run (Load refuses it).
    struct Faults
    {
        size_t FirstNul = std::string_view::npos;    // offset of the first NUL byte
        size_t FirstLoneCr = std::string_view::npos; // offset of the first "\r" ending a line alone
    };

    void Drop();
    void StartIndex();
    void IndexLines(size_t to, bool final);
    void LineEnds(size_t newline);
    void CarriageReturn(size_t at, size_t to, bool final);
    void AddLine(size_t start, size_t end);
    // The first thing in the text that makes it unfit to run: a byte-order mark, a NUL
    // byte, a line ended by "\r" alone. Sets line to its file line (from 1).
    LoadError FirstFault(int32_t& line) const;

    FileBytes Text; // the bytes read and a 0 after them
    size_t TextSize = 0;
    // The index under way: bytes before ScanAt are scanned, the first line not yet
    // indexed starts at LineAt; a "\r" ending the bytes read so far waits at PendingCr
    // for the byte after it.
    size_t ScanAt = 0, LineAt = 0;
    size_t PendingCr = std::string_view::npos;
    Faults Found;
    std::vector<uint32_t> LineStarts;
    std::vector<Label> ProgramLabels;
    std::string FilePath;
    bool Loaded = false;
    bool LabelOverflow = false;
    LoadError Error = LoadError::None;
    int32_t FaultLine = 0;
    int FaultErrno = 0;

    bool Fail(LoadError error, int errnum = 0, int32_t line = 0);
};
