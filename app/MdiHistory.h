#pragma once
// What the MDI line keeps and decides without any window: the ring of the last 49
// entries (read from "MdiList.txt", never written), browsing it, the tip's four lines,
// and how a submitted text is taken: a keyword that runs a function code, or one or
// more G-code blocks split at ":".

#include <array>
#include <string>
#include <vector>

namespace corvane
{

class MdiHistory
{
  public:
    static constexpr int RingSize = 49;

    MdiHistory();
    // Reads at most 49 lines; CRLF and LF both end a line. A missing file leaves the
    // history empty.
    void Load(const std::string& path);

    struct Submission
    {
        int OemCode = 0;                 // 1021 reset, 1000 cycle start, 1002 rewind; 0 none
        std::vector<std::string> Blocks; // upper-cased, in order
        std::string Text;                // the whole text, upper-cased, when it holds blocks
        bool Empty = false;              // nothing typed: the line is left
    };
    // Takes a typed text: keywords act only when the trimmed text is exactly RESET, RUN or
    // REWIND; anything else runs as G-code. Every non-empty text enters the history.
    Submission Submit(const std::string& typed);

    // Up: the entry at the browse position (when longer than one character), then back.
    // Down: forward, then that entry; false (a beep) at the newest.
    bool Up(std::string* text);
    bool Down(std::string* text);
    void ResetBrowse() { browse_ = newest_; }

    // The entries at newest - 3 .. newest, each followed by "\n".
    std::string TipText() const;

    const std::string& Entry(int i) const { return entries_[size_t(i)]; }
    int Newest() const { return newest_; }
    int Browse() const { return browse_; }

  private:
    std::array<std::string, 50> entries_;
    int newest_ = 0;
    int browse_ = 0;
};

// Upper case in the C locale, bytes above 127 as they are.
std::string UpperAscii(std::string text);

} // namespace corvane
