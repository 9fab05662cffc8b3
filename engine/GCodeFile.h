#pragma once
// The loaded G-code program: the whole file is read into memory once, so that
// another program truncating, rewriting or deleting the file while Corvane runs
// it can never pull the bytes from under the feeder. An index of line starts
// points into that copy.
//
// Line numbers everywhere in the engine are indices into this index: lines of
// one byte or less (blank lines, a lone "%", a lone "\r") are not indexed, so
// the indices skip them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The program's bytes live in anonymous memory of their own, plus a 0 after them.
struct GCodeTextRelease
{
    void operator()(char* p) const;
    size_t Bytes = 0;
};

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

    // Why a load failed: the engine reports none of these with a message.
    enum class LoadError
    {
        None,
        CannotOpen,
        Empty,
        TooLarge,
    };

    // Reads and indexes the file. The previous program is dropped first, so a
    // failed load leaves nothing loaded. Never changes the file's permissions.
    bool Load(const std::string& path);
    // Indexes text held in memory (tests and the benchmark use this too).
    void LoadText(std::string_view text, const std::string& path = {});
    void Close();

    bool IsLoaded() const { return Loaded; }
    LoadError LastError() const { return Error; }
    const std::string& Path() const { return FilePath; }
    int32_t LineCount() const { return static_cast<int32_t>(LineStarts.size()); }

    // The line's bytes up to, not including, its "\n" (a "\r" before it stays).
    // Empty for an index outside 0..LineCount() - 1.
    std::string_view Line(int32_t index) const;

    const std::vector<Label>& Labels() const { return ProgramLabels; }
    // True when the program holds more than MaxLabels labels; the rest were ignored.
    bool LabelsOverflowed() const { return LabelOverflow; }

    // The label number of a line: true when the line's first "O" or "o" stands at
    // position 0 or 1; the number is read after it as C's atoi would (none gives 0).
    static bool ParseLabel(std::string_view line, int32_t& number);

  private:
    size_t IndexLines(size_t from, size_t to, bool final);
    void AddLine(size_t start, size_t end);

    bool Allocate(size_t size);

    std::unique_ptr<char[], GCodeTextRelease> Text;
    size_t TextSize = 0;
    std::vector<uint32_t> LineStarts;
    std::vector<Label> ProgramLabels;
    std::string FilePath;
    bool Loaded = false;
    bool LabelOverflow = false;
    LoadError Error = LoadError::None;
};
