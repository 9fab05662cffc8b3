// Corvane's numbered message texts: interpreter results 3 to 209 and the texts the
// screens, codes and engine ask for by number. Built as the shared library that the
// main view binds with dlopen; GetString answers a valid text for every number.

#include <cstdio>

namespace
{

// One numbered message. Both members are plain values, so the table of these can be constexpr: it
// is laid out at compile time and ready as soon as the library is loaded, with no constructor to
// run first. A member that needs run-time construction would lose that.
struct Entry
{
    // The number callers ask for, and the key of the table. Each appears once; a second entry with
    // the same number would never be found, as the search stops at the first. The numbers have
    // gaps (5 is followed by 8), so a number is not an index into the table.
    int code;
    // Points to a string literal, which nobody frees and which stays valid while the library is
    // loaded. It must not be null: GetString takes a null from the search as "no entry" and would
    // give the general text instead.
    const char* text;
};

// Texts of the interpreter's results, each saying what is wrong with the line, and
// of the numbers the screens, codes and engine ask for. Numbers without an entry of
// their own get a general text with their number.
constexpr Entry Texts[] = {
    {3, "End of program file reached."},
    {4, "G-code error: the block cannot be run."},
    {5, "G92 needs at least one axis word."},
    {8, "ACOS argument out of range (-1 to 1)."},
    {9, "ASIN argument out of range (-1 to 1)."},
    {10, "Division by zero in an expression."},
    {11, "Negative number raised to a fractional power."},
    {12, "Bad character at the start of a word (N only at the start of the line)."},
    {13, "Digits expected in the line number."},
    {14, "Number expected after the word letter."},
    {15, "This G code cannot be used in this block."},
    {16, "Bad straight move code: a straight move must be G0 or G1."},
    {17, "Bad plane code (G17, G18 or G19 expected)."},
    {18, "Bad units code (G20 or G21 expected)."},
    {19, "Bad home code (G28, G28.1 or G30 expected)."},
    {20, "Bad arc code: an arc must be G2 or G3."},
    {21, "Bad cutter compensation code: use G40, G40.1, G40.2, G41 or G42."},
    {22, "Bad tool length offset code (G43, G44 or G49 expected)."},
    {23, "This G code has no handler."},
    {24, "Bad path control code: use G61 or G64 (G61.1 is not supported)."},
    {25, "Bad distance mode code (G90 or G91 expected)."},
    {26, "Bad feed mode code (G93, G94 or G95 expected)."},
    {27, "Bad retract mode code (G98 or G99 expected)."},
    {28, "Bad axis offset code (G52 or G92 expected)."},
    {29, "Bad work offset: use G54 to G59, or G59 P1 to P253."},
    {31, "Canned cycle: bad distance mode."},
    {32, "Unexpected word or code in this block."},
    {33, "Cutter compensation cannot follow this arc: use a larger arc radius or a smaller tool radius."},
    {34, "No plane selected for this arc or cycle (G17, G18 or G19)."},
    {35, "Cutter compensation side not set: program G41 or G42 before the compensated move."},
    {36, "This motion code is not supported."},
    {37, "Operator cannot be evaluated."},
    {38, "G52/G92 offsets cannot change with cutter compensation on."},
    {39, "Units cannot change with cutter compensation on."},
    {41, "Feed rate is 0: give an F word before a G1 move or a canned cycle."},
    {43, "Feed rate is 0: give an F word before a G2/G3 arc."},
    {44, "Probe move (G31): B and C must stay, and A too while the 360 rollover option is on."},
    {47, "No probing in inverse time feed mode (G93)."},
    {48, "No probing with cutter compensation on."},
    {49, "Feed rate is 0: give an F word before probing."},
    {53, "Cutter compensation on a mill needs the XY plane: select G17 before G41/G42."},
    {56, "Axis words are not allowed with G80."},
    {60, "Cannot go home (G28/G30) with cutter compensation on."},
    {61, "G53 is not allowed in incremental mode (G91)."},
    {62, "G53 is not allowed with cutter compensation on."},
    {63, "A motion code cannot share a block with G28, G30, G52, G92 or G68 axis words."},
    {64, "Cannot select the XZ plane (G18) with cutter compensation on."},
    {65, "Cannot select the YZ plane (G19) with cutter compensation on."},
    {66, "Line too long (256 characters or more)."},
    {67, "Cutter compensation: the tool would gouge this concave corner; round the corner or use a smaller tool."},
    {69, "Arc with R: the end point is the start point."},
    {70, "Cutter compensation: the first move is shorter than the tool radius; start farther from the part."},
    {72, "G4 dwell needs a P word."},
    {73, "G82 needs a P word (dwell)."},
    {74, "G86 needs a P word (dwell)."},
    {75, "G88 needs a P word (dwell)."},
    {76, "G89 needs a P word (dwell)."},
    {77, "Parameter setting without an equals sign."},
    {78, "Inverse time feed (G93): an arc needs an F word."},
    {79, "Inverse time feed (G93): a G1 move needs an F word."},
    {84, "Bad G code number: G0 to G999.9, in tenths."},
    {86, "An arc in the YZ plane (G19) cannot have an I word."},
    {87, "G87 needs an I word."},
    {89, "An arc in the XZ plane (G18) cannot have a J word."},
    {90, "G87 needs a J word."},
    {92, "An arc in the XY plane (G17) cannot have a K word."},
    {93, "G87 needs a K word."},
    {96, "ATAN needs the form ATAN[y]/[x]: bracket after the slash missing."},
    {97, "Function name without an opening bracket."},
    {98, "Line number too large (10,000,000 or more)."},
    {99, "G10 needs L1 or L2."},
    {100, "M code out of range."},
    {101, "An arc cannot have both R and I, J or K words."},
    {102, "Two A (or U) words in one block."},
    {103, "Two B (or V) words in one block."},
    {104, "Two C (or W) words in one block."},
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
    {122, "Negative D or E word."},
    {123, "Negative F word."},
    {124, "Negative G code."},
    {125, "Negative H word."},
    {127, "Negative M code."},
    {131, "Negative tool number (T word)."},
    {132, "Opening bracket inside a comment."},
    {133, "Line ends where a value is expected."},
    {134, "Number without digits."},
    {135, "Whole number expected."},
    {136, "Line feed inside the line."},
    {137, "Tool length offset: tool number out of range (0 to 254)."},
    {138, "G10: P must be a whole number."},
    {139, "G10: P out of range (L1 tools 1 to 254, L2 work offsets 1 to 255)."},
    {142, "Parameter number out of range (#1 to #15255)."},
    {143, "Peck drilling cycle needs a Q word."},
    {147, "An arc needs an R word or I, J, K words."},
    {148, "Canned cycle (G19): R is below the bottom of the hole."},
    {149, "Canned cycle (G18): R is below the bottom of the hole."},
    {150, "Canned cycle (G17): R is below the bottom of the hole."},
    {152, "Arc end point is not on the circle: start and end radius differ; correct the end point or I/J/K."},
    {153, "Cutter compensation: the tool cannot reach this arc; lengthen the lead-in or enlarge the arc radius."},
    {155, "Tool number out of range (T0 to T254; lathe tools 0 to 99)."},
    {156, "ATAN needs the form ATAN[y]/[x]: slash missing."},
    {157, "G84 tapping needs the spindle turning clockwise (M3)."},
    {158, "G86 needs the spindle turning (M3 or M4)."},
    {159, "G87 needs the spindle turning (M3 or M4)."},
    {160, "G88 needs the spindle turning (M3 or M4)."},
    {161, "Number cannot be read."},
    {163, "Too many M words in one block (4 at most)."},
    {164, "H word larger than the tool table (0 to 254)."},
    {166, "D or E word larger than the tool table (0 to 254)."},
    {167, "Cutter compensation: tool radius larger than the arc radius; use a smaller tool or a larger arc."},
    {169, "Two M codes of one group in one block."},
    {171, "Comment not closed."},
    {172, "Line ends inside an expression: closing bracket missing."},
    {173, "Unknown G code."},
    {175, "Unknown operator in expression."},
    {176, "Unknown operator: AND expected."},
    {177, "Unknown operator: MOD expected."},
    {178, "Unknown operator: OR expected."},
    {179, "Unknown operator: XOR expected."},
    {180, "Unknown function: ABS, ACOS, ASIN or ATAN expected."},
    {181, "Unknown function: COS expected."},
    {182, "Unknown function: EXP expected."},
    {183, "Unknown function: FIX or FUP expected."},
    {184, "Unknown function: LN expected."},
    {185, "Unknown function: ROUND expected."},
    {186, "Unknown function: SIN or SQRT expected."},
    {187, "Unknown function: TAN expected."},
    {188, "Unknown function name."},
    {191, "Canned cycle in the YZ plane (G19) needs an X word."},
    {192, "Probe move needs an X, Y, Z or A word."},
    {194, "Canned cycle in the XZ plane (G18) needs a Y word."},
    {196, "Logarithm of zero or a negative number."},
    {197, "Arc centre is on its start or end point."},
    {199, "M98 needs a P word or a file name in brackets."},
    {200, "G96 needs an S word."},
    {201, "G97 needs an S word."},
    {202, "G68 needs an R word."},
    {205, "Two E words in one block."},
    {206, "Configuration check finished: see ConfCheck.txt."},
    {207, "Cannot rewind while a program is running or paused. Press Stop first."},
    {208, "Cannot run from here while a program is running or paused. Press Stop first."},
    {209, "Not while the jog mode override is on."},
    {210, "Block delete changes only at the start of the program: Rewind first."},
    {211, "Motion driver handshake refused. Running without the driver."},
    {212, "Screen colours missing from the screen set; default colours kept."},
    {213, "Screens are locked. Unlock them before using this command."},
    {214, "User values of the add-on screen could not be read."},
    {215, "Screen set saved."},
    {216, "Motion driver did not start. Check the driver and restart."},
    {217, "Jogging off while the MDI line is in use."},
    {218, "Modbus MPG position resynchronised."},
    {219, "Tool offset set."},
};

// Finds the entry's own text by comparing numbers from the top of the table, and hands back the
// literal itself, not a copy. It leaves numbers without an entry to GetString, which turns them
// into a general text, so the null it can return stays inside this file.
const char* Lookup(int code)
{
    // A plain linear search, so nothing depends on the entries being in rising order; that order
    // only helps the reader. Code 8 is met at the fourth entry, while code 6, which has none, is
    // compared with the whole table first. A switch to a binary search would make the order a rule
    // that each new entry has to keep.
    for (const auto& e : Texts)
        if (e.code == code) return e.text;
    // Reached for gaps such as 6 and for numbers beyond either end of the table, such as 2, 220 or
    // a negative one.
    return nullptr;
}

} // namespace

// C linkage keeps the exported name plain, so that it can be looked up as "GetString" after
// dlopen, and default visibility keeps it exported even when the library is built with hidden
// symbols. A lookup by name checks no types: if the parameter or the return type changes here, the
// caller's function pointer type must change with it, and neither compiler nor linker will point
// that out. The result is never null, and the caller must not free it.
extern "C" __attribute__((visibility("default"))) const char* GetString(int code)
{
    // A text from the table returns here without touching the buffer below, so such a call leaves
    // an earlier general text of the same thread intact. Two general texts do share the buffer:
    // after GetString(6) and then GetString(7) on one thread, both pointers read the text for 7.
    if (const char* text = Lookup(code)) return text;
    // A fixed buffer per calling thread: the caller copies the text at once.
    thread_local char buffer[64];
    // Both bounds are inclusive and matter only for numbers the table lacks: 6 gives "G-code error
    // 6: the line cannot be run.", while 0 gives "Message 0" and 220 gives "Message 220". The
    // numbers 206 to 219 all have entries, so they don't get this far; if one were removed, it
    // would fall to the "Message" form. The longest result here, with a three-digit number, is 41
    // characters plus the terminator, and "Message" with the longest negative int is shorter, so
    // 64 bytes hold either. A longer wording would be cut off by snprintf, not overrun the buffer.
    if (code >= 3 && code <= 205)
        std::snprintf(buffer, sizeof buffer, "G-code error %d: the line cannot be run.", code);
    else
        std::snprintf(buffer, sizeof buffer, "Message %d", code);
    // Valid until this thread next asks for a number without an entry, or ends; unlike a text from
    // the table, this pointer must not be kept or handed to another thread that may outlive this
    // one.
    return buffer;
}
