// Block reading: one line of G-code text into an InterpBlock. read_text prepares
// the line (blanks out, lower case outside comments), parse_line reads its words
// through a table of readers indexed by the character that starts each word.

#include "interpreter/detail/Interp.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace
{

using WordReader = int (*)(const char* line, int* counter, InterpBlock* block, InterpSetup* setup);

// Modal group of G codes below G100 (code x 10), -1 for a code without one.
struct GGroupTable
{
    int8_t Group[1000];
    constexpr GGroupTable() : Group{}
    {
        for (int8_t& g : Group)
            g = -1;
        const struct
        {
            int Group;
            int Codes[30];
        } rows[] = {
            {0, {G4, G10, G28, G28_1, G30, G48, G50, G51, G52, G53, G92, G92_1, G92_2, G92_3}},
            {1, {G0_1,  G1,    G2,  G3,  G12, G13,   G31,   G32, G38_2, G73, G76, G77, G78, G80,
                 G80_1, G80_2, G81, G82, G83, G83_1, G83_2, G84, G85,   G86, G87, G88, G89}},
            {2, {G17, G18, G19}},
            {3, {G90, G90_1, G91, G91_1}},
            {5, {G93, G94, G95, G96, G97}},
            {6, {G20, G21, G70, G71}},
            {7, {G40, G40_1, G40_2, G41, G42}},
            {8, {G43, G44, G49}},
            {10, {G98, G99, G99_1}},
            {12, {G54, G55, G56, G57, G58, G59, G59_1, G59_2, G59_3}},
            {13, {G8, G9, G15, G16, G61, G61_1, G64, G65, G68, G69}},
        };
        // A row's unused places are 0, so G0 is entered apart.
        for (const auto& row : rows)
            for (int code : row.Codes)
                if (code != 0) Group[code] = static_cast<int8_t>(row.Group);
        Group[G0] = 1;
    }
};
constexpr GGroupTable kGGroups;

// Modal group of M0..M98.
constexpr int MGroup(int m)
{
    if (m == 6) return 6;
    if (m >= 3 && m <= 5) return 7;
    if (m >= 7 && m <= 11) return 8;
    if (m >= 46 && m <= 49) return 9;
    return 4;
}

// Stores an axis word after the lathe's diameter halving (X only), then the G51
// scale and mirror unless the line asks for raw coordinates.
void StoreAxisWord(InterpSetup* setup, int axis, double value, int32_t* has, double* word)
{
    if (axis == 0 && setup->DiameterMode && !Host().MillMachine) value /= 2.0;
    if (!Host().RawCoordinates)
    {
        value *= setup->Scale[axis];
        if (setup->Mirror[axis]) value = -value;
    }
    *has = 1;
    *word = value;
}

// The pattern every real word shares: step past the letter, refuse a second word,
// read the value.
int ReadRealWord(const char* line, int* counter, InterpSetup* setup, const char* name, char letter,
                 bool present, int repeated, double* value)
{
    if (letter != 0 && line[*counter] != letter) INTERP_ERROR(setup, name, 32);
    *counter += 1;
    if (present) INTERP_ERROR(setup, name, repeated);
    INTERP_PASS(setup, name, read_real_value(line, counter, value, setup));
    return 0;
}

int ReadIntegerWord(const char* line, int* counter, InterpSetup* setup, const char* name, char letter,
                    bool present, int repeated, double* value)
{
    if (line[*counter] != letter) INTERP_ERROR(setup, name, 32);
    *counter += 1;
    if (present) INTERP_ERROR(setup, name, repeated);
    INTERP_PASS(setup, name, read_integer_value(line, counter, value, setup));
    return 0;
}

// The real words that only store a value: X, Y, Z, A, B, C (scaled) and I, J, K.
enum Slot
{
    SlotX,
    SlotY,
    SlotZ,
    SlotA,
    SlotB,
    SlotC,
    SlotI,
    SlotJ,
    SlotK,
};

int read_slot(const char* line, int* counter, InterpBlock* block, InterpSetup* setup, int slot)
{
    static const char* const names[9] = {"read_x", "read_y", "read_z", "read_a", "read_b",
                                         "read_c", "read_i", "read_j", "read_k"};
    static const char letters[9] = {'x', 'y', 'z', 0, 0, 0, 'i', 'j', 'k'}; // a, b, c also serve u, v, w
    static const int repeated[9] = {117, 118, 119, 102, 103, 104, 108, 109, 110};
    int32_t* has[9] = {&block->HasX, &block->HasY, &block->HasZ, &block->HasA, &block->HasB,
                       &block->HasC, &block->HasI, &block->HasJ, &block->HasK};
    double* word[9] = {&block->XWord, &block->YWord, &block->ZWord, &block->AWord, &block->BWord,
                       &block->CWord, &block->IWord, &block->JWord, &block->KWord};
    double value;
    const int status = ReadRealWord(line, counter, setup, names[slot], letters[slot], *has[slot] != 0,
                                    repeated[slot], &value);
    if (status != 0) return status;
    if (slot <= SlotC)
        StoreAxisWord(setup, slot, value, has[slot], word[slot]);
    else
    {
        *has[slot] = 1;
        *word[slot] = value;
    }
    return 0;
}

template <int slot> int read_word(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    return read_slot(line, counter, block, setup, slot);
}

int read_d(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "read_d";
    double value;
    INTERP_PASS(setup, name,
                ReadIntegerWord(line, counter, setup, name, 'd', block->DWord >= 0, 105, &value));
    if (value < 0.0) INTERP_ERROR(setup, name, 122);
    // The tool table holds tools 0 to 254.
    if (value >= setup->ToolMax) INTERP_ERROR(setup, name, 166);
    block->DWord = static_cast<int32_t>(value);
    Host().LastDWord = block->DWord;
    return 0;
}

int read_e(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "read_e";
    double value;
    INTERP_PASS(setup, name,
                ReadIntegerWord(line, counter, setup, name, 'e', block->EWord >= 0, 205, &value));
    if (value < 0.0) INTERP_ERROR(setup, name, 122);
    if (value > setup->ToolMax) INTERP_ERROR(setup, name, 166);
    block->EWord = static_cast<int32_t>(value);
    return 0;
}

int read_f(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "read_f";
    double value;
    INTERP_PASS(setup, name, ReadRealWord(line, counter, setup, name, 'f', block->FWord > -1.0, 106, &value));
    if (value < 0.0) INTERP_ERROR(setup, name, 123);
    block->FWord = value;
    return 0;
}

int read_g(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "read_g";
    double value;
    INTERP_PASS(setup, name, ReadRealWord(line, counter, setup, name, 'g', false, 0, &value));
    // G codes are carried as tenths; anything that is not a whole tenth is refused,
    // and the limits are checked before the value becomes an integer.
    value *= 10.0;
    double code = std::floor(value);
    if (value - code > 0.999)
        code = std::ceil(value);
    else if (value - code > 0.001)
        INTERP_ERROR(setup, name, 84);
    if (code >= 10000.0) INTERP_ERROR(setup, name, 84);
    if (code < 0.0) INTERP_ERROR(setup, name, 124);
    const int n = static_cast<int>(code);
    const int group = n >= GTurningCycleFirst ? 1 : kGGroups.Group[n];
    if (group < 0) INTERP_ERROR(setup, name, 173);
    block->GByGroup[group] = n;
    return 0;
}

int read_h(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "read_h";
    double value;
    INTERP_PASS(setup, name, ReadRealWord(line, counter, setup, name, 'h', block->HasH != 0, 107, &value));
    if (value < 0.0) INTERP_ERROR(setup, name, 125);
    if (value >= setup->ToolMax) INTERP_ERROR(setup, name, 164);
    block->HValue = value;
    block->HasH = 1;
    block->HWord = static_cast<int32_t>(value);
    return 0;
}

int read_l(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "read_l";
    double value;
    INTERP_PASS(setup, name, ReadRealWord(line, counter, setup, name, 'l', block->LWord >= 0, 111, &value));
    block->LValue = value;
    block->HasL = 1;
    block->LWord = platform::SaturatedCast<int32_t>(value);
    return 0;
}

int read_m(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "read_m";
    double value;
    INTERP_PASS(setup, name, ReadIntegerWord(line, counter, setup, name, 'm', false, 0, &value));
    if (value < 0.0) INTERP_ERROR(setup, name, 127);
    if (value >= 100000.0) INTERP_ERROR(setup, name, 100);
    const int m = static_cast<int>(value);
    const int group = m > 98 ? 4 : MGroup(m);
    if (block->MByGroup[group] != -1) INTERP_ERROR(setup, name, 169);
    block->MByGroup[group] = m;
    block->MWords++;
    return 0;
}

int read_p(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    return ReadRealWord(line, counter, setup, "read_p", 'p', block->PWord > -1.0, 112, &block->PWord);
}

int read_q(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    INTERP_PASS(setup, "read_q",
                ReadRealWord(line, counter, setup, "read_q", 'q', block->QWord > -1.0, 113, &block->QWord));
    block->HasQ = 1;
    return 0;
}

int read_r(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    INTERP_PASS(setup, "read_r",
                ReadRealWord(line, counter, setup, "read_r", 'r', block->HasR != 0, 114, &block->RWord));
    block->HasR = 1;
    return 0;
}

int read_s(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    return ReadRealWord(line, counter, setup, "read_s", 's', block->SWord > -1.0, 115, &block->SWord);
}

int read_t(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "read_t";
    double value;
    INTERP_PASS(setup, name,
                ReadIntegerWord(line, counter, setup, name, 't', block->TWord >= 0, 116, &value));
    if (value < 0.0) INTERP_ERROR(setup, name, 131);
    // A huge T stays huge (clamped), so the tool checks refuse it as too high.
    block->TWord = platform::SaturatedCast<int32_t>(value);
    return 0;
}

int read_comment(const char* line, int* counter, InterpBlock* block, InterpSetup*)
{
    // The preparation step made sure the comment is closed and fits the line.
    int at = *counter + 1;
    int n = 0;
    while (line[at] != ')' && line[at] != '\0' && n < static_cast<int>(sizeof(block->Comment)) - 1)
        block->Comment[n++] = line[at++];
    block->Comment[n] = '\0';
    *counter = line[at] == ')' ? at + 1 : at;
    return 0;
}

struct ReaderTable
{
    WordReader Readers[128];
    constexpr ReaderTable() : Readers{}
    {
        Set('a', read_word<SlotA>);
        Set('u', read_word<SlotA>);
        Set('b', read_word<SlotB>);
        Set('v', read_word<SlotB>);
        Set('c', read_word<SlotC>);
        Set('w', read_word<SlotC>);
        Set('d', read_d);
        Set('e', read_e);
        Set('f', read_f);
        Set('g', read_g);
        Set('h', read_h);
        Set('i', read_word<SlotI>);
        Set('j', read_word<SlotJ>);
        Set('k', read_word<SlotK>);
        Set('l', read_l);
        Set('m', read_m);
        Set('p', read_p);
        Set('q', read_q);
        Set('r', read_r);
        Set('s', read_s);
        Set('t', read_t);
        Set('x', read_word<SlotX>);
        Set('y', read_word<SlotY>);
        Set('z', read_word<SlotZ>);
        Set('(', read_comment);
        Set('#', read_parameter_setting);
    }
    constexpr void Set(char letter, WordReader reader)
    {
        Readers[static_cast<unsigned char>(letter)] = reader;
    }
};
constexpr ReaderTable kReaders;

// Another control's O-word statements: a named subroutine ("o<name> sub") or a
// numbered one followed by a control word ("o100 call [1]", "o101 if [#1 gt 0]"). This
// dialect reads an O word only as a program number or an M98 label, and ignores the
// rest of its line: such a line would run its body as straight code, so it is refused.
// The line is prepared (lower case, no blanks outside comments); at points at the o.
static bool OtherDialectOWord(const char* line, int at)
{
    if (line[at + 1] == '<') return true;
    int k = at + 1;
    if (line[k] < '0' || line[k] > '9') return false;
    while (line[k] >= '0' && line[k] <= '9')
        ++k;
    const int first = k;
    while (line[k] >= 'a' && line[k] <= 'z')
        ++k;
    const std::string_view word(line + first, static_cast<size_t>(k - first));
    static constexpr std::string_view Statements[] = {"sub",   "endsub",   "call",     "return", "do",
                                                      "while", "endwhile", "if",       "elseif", "else",
                                                      "endif", "break",    "continue", "repeat", "endrepeat"};
    const char after = line[k];
    if (after != '\0' && after != '[' && after != '(' && after != ';') return false;
    for (std::string_view statement : Statements)
        if (word == statement) return true;
    return false;
}

int read_one_item(const char* line, int* counter, InterpBlock* block, InterpSetup* setup, int length)
{
    const char* name = "read_one_item";
    // Indexed as unsigned: bytes above 0x7F are simply characters without a reader.
    const unsigned char c = static_cast<unsigned char>(line[*counter]);
    if ((c == 'O' || c == 'o') && OtherDialectOWord(line, *counter))
        INTERP_ERROR(setup, name, ErrOtherDialectOWord);
    if (c == '%' || c == ';' || c == 'O' || c == 'o')
    {
        *counter = length; // the rest of the line is a comment or a program number
        return 0;
    }
    const WordReader reader =
        c < sizeof(kReaders.Readers) / sizeof(kReaders.Readers[0]) ? kReaders.Readers[c] : nullptr;
    if (reader == nullptr) INTERP_ERROR(setup, name, 12);
    INTERP_PASS(setup, name, reader(line, counter, block, setup));
    return 0;
}

int read_integer_unsigned(const char* line, int* counter, double* value, InterpSetup* setup)
{
    int end = *counter;
    while (line[end] >= '0' && line[end] <= '9')
        end++;
    if (end == *counter) INTERP_ERROR(setup, "read_integer_unsigned", 13);
    // Read as a double so that a long run of digits is compared, not overflowed.
    const auto [ptr, ec] = std::from_chars(line + *counter, line + end, *value);
    if (ptr != line + end || ec != std::errc()) INTERP_ERROR(setup, "read_integer_unsigned", 161);
    *counter = end;
    return 0;
}

int read_line_number(const char* line, int* counter, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "read_line_number";
    *counter += 1;
    double value;
    INTERP_PASS(setup, name, read_integer_unsigned(line, counter, &value, setup));
    if (value >= 10000000.0) INTERP_ERROR(setup, name, 98);
    block->NWord = static_cast<int32_t>(value);
    return 0;
}

int read_items(InterpBlock* block, const char* line, InterpSetup* setup)
{
    const char* name = "read_items";
    const int length = static_cast<int>(std::strlen(line));
    int counter = line[0] == '/' ? 1 : 0;
    if (line[counter] == 'n') INTERP_PASS(setup, name, read_line_number(line, &counter, block, setup));
    while (counter < length)
        INTERP_PASS(setup, name, read_one_item(line, &counter, block, setup, length));
    return 0;
}

int close_and_downcase(char* line, InterpSetup* setup)
{
    const char* name = "close_and_downcase";
    bool comment = false;
    int out = 0;
    for (int in = 0; line[in] != '\0'; ++in)
    {
        const char c = line[in];
        if (comment)
        {
            if (c == '(') INTERP_ERROR(setup, name, 132);
            if (c == ')') comment = false;
            line[out++] = c;
        }
        else if (c == ' ' || c == '\t' || c == '\r')
            continue;
        else if (c == '\n')
        {
            if (line[in + 1] != '\0') INTERP_ERROR(setup, name, 136);
        }
        else
        {
            if (c == '(') comment = true;
            line[out++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    line[out] = '\0';
    if (comment) INTERP_ERROR(setup, name, 171);
    return 0;
}

} // namespace

int ClearBlock(InterpBlock* block)
{
    std::memset(block, 0, sizeof(*block));
    block->DWord = block->EWord = block->HWord = block->LWord = block->NWord = block->TWord = -1;
    block->FWord = block->PWord = block->QWord = block->SWord = -1.0;
    block->Motion = -1;
    for (int32_t& g : block->GByGroup)
        g = -1;
    for (int32_t& m : block->MByGroup)
        m = -1;
    return 0;
}

int read_text(const char* line, char* prepared, int32_t* length, InterpSetup* setup)
{
    const char* name = "read_text";
    const size_t size = std::strlen(line);
    if (size >= 256) INTERP_ERROR(setup, name, 66);
    std::memcpy(prepared, line, size + 1);
    INTERP_PASS(setup, name, close_and_downcase(prepared, setup));
    setup->PendingCount = 0;
    *length = (prepared[0] == '\0' || std::strcmp(prepared, "/") == 0)
                  ? 0
                  : static_cast<int32_t>(std::strlen(prepared));
    return prepared[0] == '/' ? InterpBlockDelete : InterpOk;
}

int parse_line(const char* line, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "parse_line";
    ClearBlock(block);
    INTERP_PASS(setup, name, read_items(block, line, setup));
    INTERP_PASS(setup, name, enhance_block(block, setup));
    INTERP_PASS(setup, name, check_items(block, setup));

    // The E word switches a user output when the motion reaches this line. A full
    // ring drops it, as the engine has always done.
    InterpreterHost& host = Host();
    if (block->EWord != -1 && !host.SimulationFlag && !host.ToolPathRegenerating &&
        host.QueueSyncOutput != nullptr)
        host.QueueSyncOutput(host.Context, host.ExecLine, block->EWord, block->PWord != 0.0 ? 1 : 0);
    return 0;
}
