// Corvane's numbered message texts: interpreter results 3 to 209 and the texts the
// screens, codes and engine ask for by number. Built as the shared library that the
// main view binds with dlopen; GetString answers a valid text for every number.

#include <cstdio>

namespace
{

struct Entry
{
    int code;
    const char* text;
};

// Texts for the codes that the interpreter and the operator side name. Numbers
// without an entry of their own get a general text with their number.
constexpr Entry Texts[] = {
    {3, "End of program file reached."},
    {4, "G-code error: the block cannot be run."},
    {5, "G92 needs at least one axis word."},
    {8, "ACOS argument out of range."},
    {9, "ASIN argument out of range."},
    {10, "Attempt to divide by zero."},
    {11, "Negative number raised to a fractional power."},
    {12, "Bad character at the start of a word."},
    {13, "Digits expected."},
    {14, "No number where a counter was expected."},
    {15, "This G code cannot be used in this block."},
    {18, "Bad units code (G20 or G21 expected)."},
    {19, "Bad home code (G28 or G30 expected)."},
    {23, "This G code has no handler."},
    {24, "Bad path-control mode code."},
    {25, "Bad distance mode code (G90 or G91 expected)."},
    {26, "Bad feed mode code."},
    {28, "Bad axis offset code."},
    {29, "Bad coordinate system code."},
    {32, "Bad character for this word."},
    {36, "This motion code has no handler."},
    {37, "Unknown operator in expression."},
    {38, "Axis offsets cannot change with cutter compensation on."},
    {39, "Units cannot change with cutter compensation on."},
    {56, "Axis words are not allowed with G80."},
    {60, "Cannot go home with cutter compensation on."},
    {61, "G53 is not allowed in incremental mode."},
    {63, "Motion code together with an axis-using G code in one block."},
    {66, "Line too long (256 characters or more)."},
    {72, "G4 dwell needs a P word."},
    {77, "Parameter setting without an equals sign."},
    {84, "G code out of range."},
    {96, "ATAN needs a slash and a bracket."},
    {97, "Function name without an opening bracket."},
    {98, "Line number too large."},
    {99, "G10 needs L1 or L2."},
    {100, "M code out of range."},
    {102, "Two A words in one block."},
    {103, "Two B words in one block."},
    {104, "Two C words in one block."},
    {105, "Two D words in one block."},
    {106, "Two F words in one block."},
    {107, "Two H words in one block."},
    {108, "Two I words in one block."},
    {109, "Two J words in one block."},
    {110, "Two K words in one block."},
    {111, "Two L words in one block."},
    {112, "Two P words in one block."},
    {113, "Two Q words in one block."},
    {114, "Two R words in one block."},
    {115, "Two S words in one block."},
    {116, "Two T words in one block."},
    {117, "Two X words in one block."},
    {118, "Two Y words in one block."},
    {119, "Two Z words in one block."},
    {121, "Square root of a negative number."},
    {122, "Negative D word."},
    {123, "Negative F word."},
    {124, "Negative H word."},
    {125, "Negative L word."},
    {127, "Negative P word."},
    {131, "Negative tool number."},
    {132, "Opening bracket inside a comment."},
    {133, "Line ends where a value is expected."},
    {134, "Number without digits."},
    {135, "Whole number expected."},
    {136, "Line feed inside the line."},
    {138, "Bad P word for G10."},
    {139, "Bad P word for G10."},
    {142, "Parameter number out of range."},
    {156, "ATAN needs a slash and a bracket."},
    {161, "Number cannot be read."},
    {163, "Too many M words in one block."},
    {164, "H word larger than the tool table."},
    {166, "D or E word larger than the tool table."},
    {169, "Two M codes of one group in one block."},
    {171, "Comment not closed."},
    {172, "Line ends inside an expression."},
    {173, "Unknown G code."},
    {196, "Logarithm of zero or a negative number."},
    {200, "G96 needs an S word."},
    {201, "G97 needs an S word."},
    {202, "G68 needs an R word."},
    {205, "Two E words in one block."},
    {206, "Configuration check finished: see ConfCheck.txt."},
    {207, "Cannot rewind while a program is running or paused. Press Stop first."},
    {208, "Cannot run from here while a program is running or paused. Press Stop first."},
    {209, "Command refused while a program is running."},
    {210, "Command refused in this state."},
    {211, "Motion driver handshake refused. Running without the driver."},
    {212, "Screen colours missing from the screen set; default colours kept."},
    {213, "Screens are locked. Unlock them before using this command."},
    {214, "User values of the add-on screen could not be read."},
    {215, "Screen set saved."},
    {216, "Engine started."},
    {217, "MDI line refused while a program is running."},
    {218, "Modbus status poll failed."},
    {219, "Tool offset set."},
};

const char* Lookup(int code)
{
    for (const auto& e : Texts)
        if (e.code == code) return e.text;
    return nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const char* GetString(int code)
{
    if (const char* text = Lookup(code)) return text;
    // A fixed buffer per calling thread: the caller copies the text at once.
    thread_local char buffer[64];
    if (code >= 3 && code <= 205)
        std::snprintf(buffer, sizeof buffer, "G-code error %d: the line cannot be run.", code);
    else
        std::snprintf(buffer, sizeof buffer, "Message %d", code);
    return buffer;
}
