/*
 * Sorts typed text into a function code or G-code blocks and keeps it in a ring for browsing. Load
 * seeds the ring, and Submit advances newest_ and overwrites the slot there. Up and Down move
 * browse_ alone, until a submit or ResetBrowse puts it back on newest_. Unused slots hold one
 * space, which browsing passes without touching the caller's text.
 */
#include "app/MdiHistory.h"

#include <fstream>

namespace corvane
{

std::string UpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

namespace
{
std::string Trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}
// A negative index leaves a negative remainder, hence the added size: -1 gives 48, and 49 gives 0.
int Wrap(int i)
{
    return ((i % MdiHistory::RingSize) + MdiHistory::RingSize) % MdiHistory::RingSize;
}
} // namespace

MdiHistory::MdiHistory()
{
    entries_.fill(" ");
}

void MdiHistory::Load(const std::string& path)
{
    entries_.fill(" ");
    newest_ = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    // The position advances before each read, so N lines leave the newest index at
    // N + 1, and a full ring at 49.
    std::string line;
    while (newest_ <= RingSize - 1)
    {
        const int slot = newest_++;
        if (!std::getline(in, line)) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        entries_[size_t(slot)] = line;
    }
    browse_ = newest_;
}

MdiHistory::Submission MdiHistory::Submit(const std::string& typed)
{
    Submission s;
    const std::string text = UpperAscii(typed);
    // Tested untrimmed, so a lone space still becomes a block and enters the history.
    if (text.empty())
    {
        s.Empty = true;
        return s;
    }
    const std::string word = Trimmed(text);
    if (word == "RESET")
        s.OemCode = 1021;
    else if (word == "RUN")
        s.OemCode = 1000;
    else if (word == "REWIND")
        s.OemCode = 1002;
    else
    {
        // Every ":" ends a block, an empty one too; a ":" at the very end adds none.
        size_t from = 0;
        // "G0X1::M3:" gives "G0X1", "" and "M3".
        while (true)
        {
            const size_t colon = text.find(':', from);
            if (colon == std::string::npos)
            {
                if (from < text.size() || from == 0) s.Blocks.push_back(text.substr(from));
                break;
            }
            s.Blocks.push_back(text.substr(from, colon - from));
            from = colon + 1;
        }
        s.Text = text;
    }
    // Keywords are stored too. Slot 0 follows 48, and also the 49 that a full Load leaves.
    newest_ = newest_ + 1 > RingSize - 1 ? 0 : newest_ + 1;
    entries_[size_t(newest_)] = text;
    browse_ = newest_;
    return s;
}

// With newest_ at 5 after a submit, the first call gives entry 5 and leaves browse_ at 4.
bool MdiHistory::Up(std::string* text)
{
    browse_ = Wrap(browse_);
    if (entries_[size_t(browse_)].size() > 1) *text = entries_[size_t(browse_)];
    browse_ = Wrap(browse_ - 1);
    return true;
}

bool MdiHistory::Down(std::string* text)
{
    if (browse_ == newest_) return false;
    browse_ = browse_ + 1 > RingSize - 1 ? 0 : browse_ + 1;
    if (entries_[size_t(browse_)].size() > 1) *text = entries_[size_t(browse_)];
    return true;
}

std::string MdiHistory::TipText() const
{
    std::string tip;
    // Oldest first; with newest_ at 1 the slots are 47, 48, 0 and 1.
    for (int back = 3; back >= 0; --back)
        tip += entries_[size_t(Wrap(newest_ - back))] + "\n";
    return tip;
}

} // namespace corvane
