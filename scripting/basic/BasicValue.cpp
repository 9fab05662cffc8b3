/*
 * Implements the script values: how they are stored, copied and freed, and how they turn into
 * numbers, text, dates, records and arrays. Strings and containers live in counted heap reps;
 * their text bytes and element slots are reserved against one process-wide budget before the rep
 * is built and returned when the last holder lets go. The conversions return error numbers and
 * build on each other: Coerce picks a To... function by declared type, and those lead to
 * ParseNumberText or FormatNumber. Functions that return a value or a rep have no room for an
 * error number and throw ScriptError instead. DefaultValue and MakeArray call each other to build
 * nested records and arrays.
 */
#include "scripting/basic/BasicValue.h"

#include "scripting/basic/BasicErrors.h"

#include "platform/core/UserLocale.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace basic
{

// ---------------------------------------------------------------------------
// Memory budget
// ---------------------------------------------------------------------------
namespace
{
// Bytes reserved and not yet returned, for the whole process. Relaxed order is enough because the
// counter guards no other data.
std::atomic<size_t> g_InUse{0};
std::atomic<size_t> g_Budget{size_t(1) << 30};

// The throwing form of ReserveMemory, for code that has no error number to return.
void Reserve(size_t bytes)
{
    if (!ReserveMemory(bytes)) throw ScriptError{ErrOutOfMemory};
}
} // namespace

// Reserves the whole amount or nothing. The caller owes a ReturnMemory of the same size for each
// success.
bool ReserveMemory(size_t bytes)
{
    size_t used = g_InUse.load(std::memory_order_relaxed);
    const size_t budget = g_Budget.load(std::memory_order_relaxed);
    do
    {
        // Written as a subtraction so that no sum can wrap: with a budget of 100 and 90 in use, a
        // request for 20 fails because 90 > 80. When another thread changes the counter first, the
        // exchange reloads used and this test runs again on the new figure.
        if (bytes > budget || used > budget - bytes) return false;
    } while (!g_InUse.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

// The amount has to match an earlier reservation. The counter is unsigned, so returning too much
// would wrap it to a huge figure and make later reservations fail.
void ReturnMemory(size_t bytes) noexcept
{
    g_InUse.fetch_sub(bytes, std::memory_order_relaxed);
}

size_t MemoryInUse()
{
    return g_InUse.load(std::memory_order_relaxed);
}

void SetMemoryBudget(size_t bytes)
{
    // Memory already held is not touched. If the new budget is below what is in use, reservations
    // fail until enough has been returned.
    g_Budget.store(bytes, std::memory_order_relaxed);
}

const char* TypeName(Type type)
{
    switch (type)
    {
    case Type::Empty:
        return "Variant";
    case Type::Boolean:
        return "Boolean";
    case Type::Integer:
        return "Integer";
    case Type::Long:
        return "Long";
    case Type::Single:
        return "Single";
    case Type::Double:
        return "Double";
    case Type::Date:
        return "Date";
    case Type::Null:
        return "Null";
    case Type::String:
        return "String";
    case Type::Array:
        return "Array";
    case Type::Record:
        return "Record";
    case Type::Ref:
        return "Ref";
    }
    // Reached only with a value outside the enumeration.
    return "?";
}

// ---------------------------------------------------------------------------
// Value life cycle
// ---------------------------------------------------------------------------
namespace
{

// Makes a rep with a count of 1 that the caller takes over. The text's size is what gets reserved,
// not its capacity, and ReleaseSlow returns the size it finds at the end, so whoever changes the
// length later must adjust the reservation too, as AppendText does.
StringRep* NewString(std::string&& text)
{
    if (text.size() > MaxStringBytes) throw ScriptError{ErrOutOfMemory};
    Reserve(text.size());
    auto* rep = new StringRep;
    rep->Text = std::move(text);
    return rep;
}

// What arrays and records have in common: their values and how they are freed.
std::vector<Value>& Items(ArrayRep& a)
{
    return a.Data;
}
std::vector<Value>& Items(RecordRep& r)
{
    return r.Fields;
}
const std::vector<Value>& Items(const ArrayRep& a)
{
    return a.Data;
}
const std::vector<Value>& Items(const RecordRep& r)
{
    return r.Fields;
}

// Everything but the values.
void CopyHeader(ArrayRep& to, const ArrayRep& from)
{
    // Refs is left out on purpose: the copy begins with its own count of 1. Records is a shared
    // pointer, so the definitions themselves are not duplicated.
    to.Elem = from.Elem;
    to.Fixed = from.Fixed;
    to.Records = from.Records;
    to.Bounds = from.Bounds;
}
void CopyHeader(RecordRep& to, const RecordRep& from)
{
    to.Id = from.Id;
    to.Defs = from.Defs;
}

// Returns memory by the present number of items, so that number must equal what was reserved for
// the rep. Deleting the rep destroys its items, which release their own strings and containers in
// turn.
template <typename Rep> void Free(Rep* rep) noexcept
{
    ReturnMemory(Items(*rep).size() * sizeof(Value));
    delete rep;
}

// Declared ahead because CopyNested and Clone call each other.
template <typename Rep> Rep* Clone(const Rep& from, int depth);

// Copies one element or field, cloning the containers inside it.
void CopyNested(Value& to, const Value& from, int depth)
{
    // A plain assignment would copy containers too, but through CopyFrom, which starts again at
    // depth 0; the nesting limit would then never be reached. Passing depth + 1 keeps the count
    // going.
    if (from.IsArray())
        to = Value::FromArray(Clone(*from.Array(), depth + 1));
    else if (from.IsRecord())
        to = Value::FromRecord(Clone(*from.Record(), depth + 1));
    else
        to = from;
}

// A deep copy; arrays and records nested deeper than MaxNesting are refused, so that
// neither copying nor freeing them can exhaust the stack.
template <typename Rep> Rep* Clone(const Rep& from, int depth)
{
    // The outermost container has depth 0, so depths 0 to 64 pass and 65 throws. The test comes
    // before the reservation, leaving nothing to undo at this level.
    if (depth > MaxNesting) throw ScriptError{ErrOutOfStack};
    const std::vector<Value>& source = Items(from);
    Reserve(source.size() * sizeof(Value));
    auto* to = new Rep;
    CopyHeader(*to, from);
    try
    {
        // Sized in full before the first item is copied. If a nested copy throws, Free then
        // returns the whole amount reserved above, and the items not yet reached are simply Empty.
        Items(*to).resize(source.size());
        for (size_t i = 0; i < source.size(); ++i)
            CopyNested(Items(*to)[i], source[i], depth);
    }
    catch (...)
    {
        Free(to);
        throw;
    }
    return to;
}

} // namespace

Value Value::String(std::string_view text)
{
    return String(std::string(text));
}

Value Value::String(std::string&& text)
{
    Value v;
    v.m_u.s = NewString(std::move(text));
    v.m_Type = Type::String;
    return v;
}

// The slot is only borrowed and nothing counts it, so the variable must outlive the Ref.
Value Value::RefTo(Value* slot)
{
    if (slot->IsRef()) return *slot; // a ByRef parameter passed on: the same target
    Value v;
    v.m_Type = Type::Ref, v.m_Ref = RefKind::Slot, v.m_u.v = slot;
    return v;
}

// Raises the array's count, so the array outlives the variable that held it for as long as the Ref
// exists. An index is kept instead of a pointer because Redimension replaces the element storage.
Value Value::RefToElement(ArrayRep* array, uint32_t index)
{
    Value v;
    ++array->Refs;
    v.m_Type = Type::Ref, v.m_Ref = RefKind::Element, v.m_Aux = index, v.m_u.a = array;
    return v;
}

Value Value::RefToField(RecordRep* record, uint32_t index)
{
    Value v;
    ++record->Refs;
    v.m_Type = Type::Ref, v.m_Ref = RefKind::Field, v.m_Aux = index, v.m_u.r = record;
    return v;
}

// The count is not raised: a new rep already starts at 1, and that one now belongs to this value.
Value Value::FromArray(ArrayRep* array)
{
    Value v;
    v.m_Type = Type::Array, v.m_u.a = array;
    return v;
}

Value Value::FromRecord(RecordRep* record)
{
    Value v;
    v.m_Type = Type::Record, v.m_u.r = record;
    return v;
}

// Meaningful only on a Ref, since other types leave m_Ref at whatever it was. The index is checked
// on each call because the array may have shrunk since the Ref was made; the pointer returned is
// good only until the storage changes again.
Value* Value::Target() const
{
    switch (m_Ref)
    {
    case RefKind::Slot:
        return m_u.v;
    case RefKind::Element:
        return m_Aux < m_u.a->Data.size() ? &m_u.a->Data[m_Aux] : nullptr;
    case RefKind::Field:
        return m_Aux < m_u.r->Fields.size() ? &m_u.r->Fields[m_Aux] : nullptr;
    }
    return nullptr;
}

DeclType Value::TargetDecl() const
{
    if (m_Type == Type::Ref && m_Ref == RefKind::Element) return m_u.a->Elem;
    if (m_Type == Type::Ref && m_Ref == RefKind::Field && m_Aux < m_u.r->Def().Fields.size())
    {
        const RecordField& f = m_u.r->Def().Fields[m_Aux];
        // For an array field, f.Type is the type of its elements, not of the field, so such a
        // field falls through to Variant.
        if (f.Bounds.empty()) return f.Type;
    }
    return {};
}

// Drops this value's hold on its rep; Release calls it only for String and the types after it.
// Ending as Empty keeps a later Release from lowering the count a second time.
void Value::ReleaseSlow() noexcept
{
    switch (m_Type)
    {
    case Type::String:
        if (--m_u.s->Refs == 0)
        {
            ReturnMemory(m_u.s->Text.size());
            delete m_u.s;
        }
        break;
    case Type::Array:
        if (--m_u.a->Refs == 0) Free(m_u.a);
        break;
    case Type::Record:
        if (--m_u.r->Refs == 0) Free(m_u.r);
        break;
    case Type::Ref:
        // The kind is tested before the count is lowered, because m_u is a union and only the
        // member that matches the kind may be read. A Slot matches neither branch and owns
        // nothing.
        if (m_Ref == RefKind::Element && --m_u.a->Refs == 0)
            Free(m_u.a);
        else if (m_Ref == RefKind::Field && --m_u.r->Refs == 0)
            Free(m_u.r);
        break;
    default:
        break;
    }
    m_Type = Type::Empty;
}

// Copies first and releases afterwards. The source may lie inside the value being replaced, as
// when an array variable is assigned one of its own elements, and releasing first would destroy it
// before it was read. A copy that throws also leaves the old value in place.
Value& Value::AssignSlow(const Value& other)
{
    if (this != &other)
    {
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Fills a value that holds nothing yet: the union is overwritten without a release. The type is
// set last, after the clones that can throw.
void Value::CopyFrom(const Value& other)
{
    m_Ref = other.m_Ref;
    m_Aux = other.m_Aux;
    switch (other.m_Type)
    {
    case Type::String:
        m_u = other.m_u;
        // Refs is a plain integer, so values sharing a text must not be copied or released on two
        // threads at once.
        ++m_u.s->Refs;
        break;
    case Type::Array:
        // Each copy gets a rep of its own, starting at depth 0. Sharing an array or record rep is
        // left to Element and Field Refs, which need to see changes made to the original.
        m_u.a = Clone(*other.m_u.a, 0);
        break;
    case Type::Record:
        m_u.r = Clone(*other.m_u.r, 0);
        break;
    case Type::Ref:
        m_u = other.m_u;
        if (m_Ref == RefKind::Element)
            ++m_u.a->Refs;
        else if (m_Ref == RefKind::Field)
            ++m_u.r->Refs;
        break;
    default:
        m_u = other.m_u;
        break;
    }
    m_Type = other.m_Type;
}

void AppendText(Value& s, std::string_view tail)
{
    // With a count of 1 nobody else can see the text, so it may grow in place. A shared text takes
    // the path below, where s gets a new rep and the other holders keep the old one.
    if (s.IsString() && s.StrRep()->Refs == 1)
    {
        std::string& text = s.StrRep()->Text;
        // The subtraction cannot wrap, because a stored text is never longer than MaxStringBytes.
        // Only the added bytes are reserved, which keeps the total equal to the text's new size.
        if (tail.size() > MaxStringBytes - text.size()) throw ScriptError{ErrOutOfMemory};
        Reserve(tail.size());
        text.append(tail);
        return;
    }
    std::string joined;
    // An Empty value converts to "" and becomes a string here, while Null, arrays, records and
    // Refs give the error ToText reports.
    if (s.IsString())
        joined = s.Str();
    else if (int err = ToText(s, joined))
        throw ScriptError{err};
    if (tail.size() > MaxStringBytes - std::min(joined.size(), MaxStringBytes))
        throw ScriptError{ErrOutOfMemory};
    joined.append(tail);
    s = Value::String(std::move(joined));
}

// A plain value counts 0, a flat array 1, an array holding arrays 2.
int NestingDepth(const Value& v, int limit)
{
    // Returning 1 is right for the recursive calls, which are made only on containers: such a
    // value is at least one level deep however little of it is examined.
    if (limit <= 0) return 1;
    int deepest = 0;
    if (v.IsArray())
    {
        for (const Value& e : v.Array()->Data)
            if (e.IsArray() || e.IsRecord()) deepest = std::max(deepest, NestingDepth(e, limit - 1));
        return deepest + 1;
    }
    if (v.IsRecord())
    {
        for (const Value& e : v.Record()->Fields)
            if (e.IsArray() || e.IsRecord()) deepest = std::max(deepest, NestingDepth(e, limit - 1));
        return deepest + 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Number text
// ---------------------------------------------------------------------------
double RoundEven(double x)
{
    // Worked through: 2.5 has floor 2, which is even, and stays 2; 3.5 has floor 3 and goes to 4;
    // -2.5 has floor -3, which is odd, and goes to -2. NaN and infinities fail both tests and come
    // back unchanged.
    double r = std::floor(x);
    const double diff = x - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return r;
}

std::string FormatDouble(double d, int digits)
{
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // Negative zero compares equal to 0.0, so it also prints without a sign.
    if (d == 0.0) return "0";
    char buf[64];
    // General format switches to an exponent once that exponent reaches the digit count: with 15
    // digits, 123456789012345 stays as it is and 1e15 becomes "1E+15".
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits);
    std::string out(buf, res.ptr);
    // "1e+20" -> "1E+20"; exponents keep at least two digits, as the language writes them.
    const size_t e = out.find('e');
    if (e != std::string::npos) out[e] = 'E';
    return out;
}

std::string FormatNumber(const Value& v)
{
    switch (v.GetType())
    {
    case Type::Empty:
        return {};
    case Type::Boolean:
        return v.Int() ? "True" : "False";
    case Type::Integer:
    case Type::Long:
        return std::to_string(v.Int());
    case Type::Single:
        // Seven digits hide the error that widening brings out: 0.1 stored as a Single is about
        // 0.100000001 as a Double, yet prints as "0.1".
        return FormatDouble(double(v.Float()), 7);
    case Type::Double:
        return FormatDouble(v.Dbl(), 15);
    case Type::Date:
        return FormatDate(v.Dbl());
    case Type::Null:
        // Seen only by direct callers; ToText refuses Null before it gets here.
        return "Null";
    case Type::String:
        return v.Str();
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------
// Dates: serial days from 30 December 1899, by the proleptic Gregorian calendar.
// ---------------------------------------------------------------------------
bool SerialOfDate(int64_t year, int64_t month, int64_t day, double& serial)
{
    // These wide limits keep the arithmetic and the casts to int below in range, whatever a script
    // passes in.
    if (year < -100000 || year > 100000 || month < -1200000 || month > 1200000 || day < -40000000 ||
        day > 40000000)
        return false;
    // Months beyond 1-12 carry into the year, days beyond the month into the next.
    const int64_t m0 = month - 1;
    // Division that rounds down, since C++ rounds toward zero. Month 14 gives m0 = 13, carry 1,
    // month 2 of the next year; month 0 gives m0 = -1, carry -1, month 12 of the year before.
    const int64_t carry = m0 >= 0 ? m0 / 12 : (m0 - 11) / 12;
    year += carry;
    if (year < 100 || year > 9999) return false;
    // Takes the first of the month and adds days to the serial, so the day needs no calendar
    // logic: day 31 of April lands on 1 May and day 0 on the last day of the month before. Days
    // can still leave the permitted years, hence the range test after it.
    serial = platform::DateToSerial(int(year), int(m0 - carry * 12 + 1), 1, 0, 0, 0) + double(day - 1);
    return serial >= -657434.0 && serial < 2958466.0;
}

DateParts PartsOfDate(double serial)
{
    DateParts p;
    if (!platform::SerialToDate(serial, p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second)) return p;
    // 30 December 1899, day 0, was a Saturday.
    const int64_t day = int64_t(std::trunc(serial));
    // Day 0 gives 13 % 7 + 1 = 7, Saturday, and day 1 gives 14 % 7 + 1 = 1, Sunday. The added 7
    // offsets the negative remainder of days before 0: day -1 gives 12 % 7 + 1 = 6, Friday.
    p.Weekday = int(((day % 7) + 7 + 6) % 7) + 1;
    return p;
}

std::string FormatDate(double serial)
{
    const DateParts p = PartsOfDate(serial);
    const bool hasTime = p.Hour || p.Minute || p.Second;
    // Day 0 normally stands for a time without a date. At midnight there is no time to show
    // either, so the date is written after all and the text is never empty.
    const bool hasDate = !(p.Year == 1899 && p.Month == 12 && p.Day == 30) || !hasTime;
    std::string out;
    if (hasDate) out = std::to_string(p.Month) + "/" + std::to_string(p.Day) + "/" + std::to_string(p.Year);
    if (hasTime)
    {
        char buf[32];
        // Hours 0 and 12 both read as 12; 13 reads as 1.
        const int h12 = p.Hour % 12 == 0 ? 12 : p.Hour % 12;
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h12, p.Minute, p.Second, p.Hour < 12 ? "AM" : "PM");
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "&HFFFF" is the Integer -1 and "&HFFFFFFFF" the Long -1, as the language reads them.
bool ParsePrefixed(std::string_view digits, int radix, double& out)
{
    if (digits.empty() || digits.size() > 32) return false;
    uint64_t value = 0;
    for (char c : digits)
    {
        const int d = HexDigit(c);
        if (d < 0 || d >= radix) return false;
        value = value * uint64_t(radix) + uint64_t(d);
        // Tested after each digit, so value stays below 2^32 before the next multiplication and
        // cannot wrap in 64 bits.
        if (value > 0xFFFFFFFFull) return false;
    }
    // The value decides the width, not the number of digits written: &H8000 and &H00008000 both
    // give -32768, while &H10000 gives 65536.
    if (value <= 0xFFFF)
        out = double(int16_t(uint16_t(value)));
    else
        out = double(int32_t(uint32_t(value)));
    return true;
}

} // namespace

// Writes out only on success. Callers that ignore the result see their own starting value.
int ParseNumberText(std::string_view text, double& out)
{
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    std::string_view t = text.substr(b, e - b);
    if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h'))
        return ParsePrefixed(t.substr(2), 16, out) ? 0 : ErrTypeMismatch;
    if (t.size() > 2 && t[0] == '&' && (t[1] == 'O' || t[1] == 'o'))
        return ParsePrefixed(t.substr(2), 8, out) ? 0 : ErrTypeMismatch;

    // sign, digits, point, digits, exponent: checked here, converted by from_chars.
    std::string norm;
    // Builds norm, a copy of the number in the form from_chars reads. The scan is stricter than
    // from_chars alone, which would take words such as "inf" and stop quietly at trailing
    // characters. The sign is set aside and applied at the end, because from_chars does not accept
    // a leading plus.
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
        norm += t[i++], ++digits;
    if (i < t.size() && t[i] == '.')
    {
        norm += t[i++];
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            norm += t[i++], ++digits;
    }
    // Digits on either side of the point count, so "5." and ".5" pass and a lone "." does not.
    if (digits == 0) return ErrTypeMismatch;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D'))
    {
        norm += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
        size_t expDigits = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            norm += t[i++], ++expDigits;
        if (expDigits == 0) return ErrTypeMismatch;
    }
    if (i != t.size()) return ErrTypeMismatch;
    if (norm[0] == '.') norm.insert(norm.begin(), '0');
    double d = 0;
    auto res = std::from_chars(norm.data(), norm.data() + norm.size(), d);
    if (res.ec == std::errc::result_out_of_range)
    {
        // Tiny numbers read as 0; huge ones overflow.
        const size_t ePos = norm.find('e');
        if (ePos != std::string::npos && norm[ePos + 1] == '-')
            d = 0;
        else
            return ErrOverflow;
    }
    else if (res.ec != std::errc() || res.ptr != norm.data() + norm.size())
        return ErrTypeMismatch;
    out = negative ? -d : d;
    return 0;
}

bool ParseNumber(std::string_view text, double& out)
{
    return ParseNumberText(text, out) == 0;
}

double LeadingNumber(std::string_view text)
{
    // Blanks, tabs and line feeds are skipped wherever they are.
    std::string s;
    // Removing the blanks first makes "1 2 3 abc" read as 123.
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += c;
    if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o'))
    {
        const int radix = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
        size_t n = 2;
        // Takes the longest run of digits valid for the radix: "&H1G" reads as 1. With no digit,
        // or a value beyond 32 bits, ParsePrefixed refuses and the result is 0.
        while (n < s.size() && HexDigit(s[n]) >= 0 && HexDigit(s[n]) < radix)
            ++n;
        double d = 0;
        return ParsePrefixed(std::string_view(s).substr(2, n - 2), radix, d) ? d : 0.0;
    }
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digitsEnd = i;
    bool any = false;
    while (digitsEnd < s.size() && std::isdigit(static_cast<unsigned char>(s[digitsEnd])))
        ++digitsEnd, any = true;
    if (digitsEnd < s.size() && s[digitsEnd] == '.')
    {
        ++digitsEnd;
        while (digitsEnd < s.size() && std::isdigit(static_cast<unsigned char>(s[digitsEnd])))
            ++digitsEnd, any = true;
    }
    if (!any) return 0.0;
    size_t end = digitsEnd;
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E' || s[end] == 'd' || s[end] == 'D'))
    {
        // The exponent is tried with a separate index and accepted only if a digit follows, so
        // "12e" and "12e+" still read as 12.
        size_t k = end + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        size_t expStart = k;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])))
            ++k;
        if (k > expStart) end = k;
    }
    double d = 0;
    // The prefix found above already has the form of a number, so overflow is the failure to
    // handle here; it becomes an infinity with the number's sign.
    if (ParseNumberText(std::string_view(s).substr(0, end), d) == ErrOverflow)
        return s[0] == '-' ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
    return d;
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------
int ToDouble(const Value& v, double& out)
{
    // Refs are not followed: they end in ErrTypeMismatch like arrays and records, so the caller
    // has to pass the target.
    switch (v.GetType())
    {
    case Type::Empty:
        out = 0;
        return 0;
    case Type::Boolean:
    case Type::Integer:
    case Type::Long:
        out = v.Int();
        return 0;
    case Type::Single:
        out = v.Float();
        return 0;
    case Type::Double:
    case Type::Date:
        out = v.Dbl();
        return 0;
    case Type::String:
        return ParseNumberText(v.Str(), out);
    case Type::Null:
        return ErrInvalidUseOfNull;
    default:
        return ErrTypeMismatch;
    }
}

int ToLong(const Value& v, int32_t& out)
{
    // Empty needs its own test although it sorts below Long: a value that was cleared or moved
    // from keeps its old bits in the union, and Int() would read those.
    if (v.IsEmpty()) return out = 0, 0;
    if (v.GetType() <= Type::Long) // Boolean, Integer, Long
        return out = v.Int(), 0;
    double d = 0;
    if (int err = ToDouble(v, d)) return err;
    d = RoundEven(d);
    // The range is tested after rounding: 2147483647.4 fits, while 2147483647.5 rounds to
    // 2147483648 and overflows. The negated form also refuses NaN, which must not reach the cast.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return ErrOverflow;
    out = int32_t(d);
    return 0;
}

int ToInteger(const Value& v, int32_t& out)
{
    int32_t l = 0;
    if (int err = ToLong(v, l)) return err;
    // ToLong has already rounded, so 32767.5 arrives as 32768 and overflows, while -32768.5
    // arrives as -32768 and fits.
    if (l < -32768 || l > 32767) return ErrOverflow;
    out = l;
    return 0;
}

int ToBool(const Value& v, bool& out)
{
    switch (v.GetType())
    {
    case Type::Empty:
        out = false;
        return 0;
    case Type::Boolean:
    case Type::Integer:
    case Type::Long:
        out = v.Int() != 0;
        return 0;
    case Type::Single:
        out = v.Float() != 0;
        return 0;
    case Type::Double:
    case Type::Date:
        out = v.Dbl() != 0;
        return 0;
    case Type::String:
    {
        std::string_view s = v.Str();
        while (!s.empty() && IsBlank(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && IsBlank(s.back()))
            s.remove_suffix(1);
        // Only the script's text is lowered, so the word passed in must be lower case.
        auto equalsNoCase = [&](std::string_view word)
        {
            if (s.size() != word.size()) return false;
            for (size_t i = 0; i < s.size(); ++i)
                if (std::tolower(static_cast<unsigned char>(s[i])) != word[i]) return false;
            return true;
        };
        if (equalsNoCase("true")) return out = true, 0;
        if (equalsNoCase("false")) return out = false, 0;
        double d = 0;
        if (ParseNumberText(s, d) != 0) return ErrTypeMismatch;
        out = d != 0;
        return 0;
    }
    case Type::Null:
        return ErrInvalidUseOfNull;
    default:
        return ErrTypeMismatch;
    }
}

int ToText(const Value& v, std::string& out)
{
    if (v.IsArray() || v.IsRecord() || v.IsRef()) return ErrTypeMismatch;
    if (v.IsNull()) return ErrInvalidUseOfNull;
    out = FormatNumber(v);
    return 0;
}

// On an error v keeps its old value: each branch converts into a local first and replaces v at the
// end.
int Coerce(Value& v, const DeclType& to)
{
    // Comes before the test for equal types, because a value that is already a String may still
    // have the wrong length.
    if (to.Base == Type::String && to.Length > 0)
    {
        // A fixed-length string: blanks pad it, and what is too long is cut off.
        std::string s;
        if (v.IsString())
            s = v.Str();
        else if (int err = ToText(v, s))
            return err;
        // A string of the right length is left alone, which also keeps its text shared with other
        // copies.
        if (s.size() == to.Length && v.IsString()) return 0;
        s.resize(to.Length, ' ');
        v = Value::String(std::move(s));
        return 0;
    }
    // Records are kept out of this shortcut, since two records can have the same base type and
    // different definitions; their ids are compared below.
    if (to.Base == Type::Empty || (v.GetType() == to.Base && to.Base != Type::Record)) return 0;
    switch (to.Base)
    {
    case Type::Boolean:
    {
        bool b = false;
        if (int err = ToBool(v, b)) return err;
        v = Value::Boolean(b);
        return 0;
    }
    case Type::Integer:
    {
        int32_t i = 0;
        if (int err = ToInteger(v, i)) return err;
        v = Value::Integer(i);
        return 0;
    }
    case Type::Long:
    {
        int32_t i = 0;
        if (int err = ToLong(v, i)) return err;
        v = Value::Long(i);
        return 0;
    }
    case Type::Single:
    {
        double d = 0;
        if (int err = ToDouble(v, d)) return err;
        // Only finite values can overflow: 1E+39 is refused, while an infinity passes and stays
        // one.
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max())) return ErrOverflow;
        v = Value::Single(float(d));
        return 0;
    }
    case Type::Double:
    {
        double d = 0;
        if (int err = ToDouble(v, d)) return err;
        v = Value::Double(d);
        return 0;
    }
    case Type::String:
    {
        std::string s;
        if (int err = ToText(v, s)) return err;
        v = Value::String(std::move(s));
        return 0;
    }
    case Type::Date:
    {
        double d = 0;
        // Date text is tried first, with the year optional; text that is no date may still be a
        // number, which is taken as a serial.
        if (v.IsString() && ParseDate(v.Str(), d, true))
            ;
        else if (int err = ToDouble(v, d))
            return err;
        if (!(d >= -657434.0 && d < 2958466.0)) return ErrOverflow; // the years 100-9999
        v = Value::Date(d);
        return 0;
    }
    case Type::Record:
        if (v.IsRecord() && v.Record()->Id == to.RecordId) return 0;
        return ErrTypeMismatch;
    default:
        return ErrTypeMismatch;
    }
}

// ---------------------------------------------------------------------------
// Records and arrays
// ---------------------------------------------------------------------------
namespace
{

int64_t ElementCount(std::span<const ArrayBound> bounds, int& err)
{
    err = 0;
    if (bounds.empty() || bounds.size() > size_t(MaxArrayDims))
    {
        err = ErrSubscript;
        return 0;
    }
    int64_t total = 1;
    for (const ArrayBound& b : bounds)
    {
        if (b.Count < 1)
        {
            err = ErrSubscript;
            return 0;
        }
        // Computed in 64 bits to keep the last index representable: a lower bound of 2147483647
        // with 2 elements would end at 2147483648 and is refused.
        if (int64_t(b.Lower) + b.Count - 1 > std::numeric_limits<int32_t>::max())
        {
            err = ErrSubscript;
            return 0;
        }
        total *= b.Count;
        // Checked after each dimension, so total is at most MaxArrayElements before the next
        // 32-bit count multiplies it, and the product fits in 64 bits.
        if (total > int64_t(MaxArrayElements))
        {
            err = ErrOutOfMemory;
            return 0;
        }
    }
    return total;
}

} // namespace

Value DefaultValue(const DeclType& type, const std::shared_ptr<const std::vector<RecordDef>>& records)
{
    switch (type.Base)
    {
    case Type::Boolean:
        return Value::Boolean(false);
    case Type::Integer:
        return Value::Integer(0);
    case Type::Long:
        return Value::Long(0);
    case Type::Single:
        return Value::Single(0);
    case Type::Double:
        return Value::Double(0);
    case Type::Date:
        return Value::Date(0);
    case Type::String:
        // A fixed-length string is filled with zeros until it is assigned.
        return Value::String(std::string(type.Length, '\0'));
    case Type::Record:
    {
        // Without a matching definition the result is an Empty value, not an error.
        if (!records || type.RecordId < 0 || size_t(type.RecordId) >= records->size()) return Value();
        const RecordDef& def = (*records)[size_t(type.RecordId)];
        Reserve(def.Fields.size() * sizeof(Value));
        auto* r = new RecordRep;
        r->Id = type.RecordId;
        r->Defs = records;
        // The value owns the rep from here on, so an exception while a field is built frees the
        // record and the fields already made.
        Value result = Value::FromRecord(r);
        r->Fields.resize(def.Fields.size());
        for (size_t i = 0; i < def.Fields.size(); ++i)
        {
            const RecordField& f = def.Fields[i];
            if (f.Bounds.empty())
                r->Fields[i] = DefaultValue(f.Type, records);
            else if (int err = MakeArray(f.Type, f.Bounds, records, true, r->Fields[i]))
                throw ScriptError{err};
        }
        return result;
    }
    default:
        return Value();
    }
}

// Sets out only on success. Sizes are reported by return value, but building the default elements
// can still throw ScriptError.
int MakeArray(const DeclType& elem, std::span<const ArrayBound> bounds,
              const std::shared_ptr<const std::vector<RecordDef>>& records, bool fixed, Value& out)
{
    int err = 0;
    const int64_t count = ElementCount(bounds, err);
    if (err) return err;
    if (!ReserveMemory(size_t(count) * sizeof(Value))) return ErrOutOfMemory;
    auto* a = new ArrayRep;
    a->Elem = elem;
    a->Fixed = fixed;
    a->Records = records;
    a->Bounds.assign(bounds.begin(), bounds.end());
    Value result = Value::FromArray(a);
    a->Data.resize(size_t(count));
    // Variant elements need no filling, as the resize already made them Empty.
    if (elem.Base != Type::Empty)
    {
        // The default is built once and then assigned to each element: strings share the one text,
        // while each record is cloned and reserves its own memory.
        Value def = DefaultValue(elem, records);
        for (Value& v : a->Data)
            v = def;
    }
    out = std::move(result);
    return 0;
}

int Redimension(ArrayRep& array, std::span<const ArrayBound> bounds, bool preserve)
{
    int err = 0;
    const int64_t count = ElementCount(bounds, err);
    if (err) return err;
    // Preserving needs the same number of dimensions, though any of them may change size. An array
    // not yet dimensioned has nothing to keep and accepts any shape.
    if (preserve && !array.Bounds.empty() && array.Bounds.size() != bounds.size()) return ErrSubscript;
    const size_t oldBytes = array.Data.size() * sizeof(Value);
    // Old and new storage are counted together until the end: going from 1000 to 2000 elements
    // needs 32000 bytes on top of the 16000 still held.
    if (!ReserveMemory(size_t(count) * sizeof(Value))) return ErrOutOfMemory;
    std::vector<Value> data(static_cast<size_t>(count));
    Value def = DefaultValue(array.Elem, array.Records);
    if (array.Elem.Base != Type::Empty)
        for (Value& v : data)
            v = def;
    if (preserve && !array.Bounds.empty())
    {
        // Walk the new index space; each element also present in the old one moves over.
        const size_t dims = bounds.size();
        // One index per dimension, advanced like an odometer with the first one turning fastest,
        // the order in which FlatIndex lays elements out. With bounds 0 to 1 and 0 to 2 it visits
        // (0,0), (1,0), (0,1), so idx always matches flat.
        std::vector<int32_t> idx(dims);
        for (size_t d = 0; d < dims; ++d)
            idx[d] = bounds[d].Lower;
        for (size_t flat = 0; flat < data.size(); ++flat)
        {
            // Looks the indices up in the old bounds, which is why array.Bounds may be replaced
            // only after this loop. A result of -1 marks a new position, which keeps its default.
            // Each index set occurs once, so no old element is moved from twice.
            const int64_t old = FlatIndex(array, idx);
            if (old >= 0) data[flat] = std::move(array.Data[size_t(old)]);
            for (size_t d = 0; d < dims; ++d)
            {
                if (++idx[d] <= bounds[d].Upper()) break;
                idx[d] = bounds[d].Lower;
            }
        }
    }
    // Destroys the old storage; elements that were not moved release their own strings and
    // containers here. ReturnMemory below accounts only for the old slots.
    array.Data = std::move(data);
    array.Bounds.assign(bounds.begin(), bounds.end());
    ReturnMemory(oldBytes);
    return 0;
}

int64_t FlatIndex(const ArrayRep& array, std::span<const int32_t> indices)
{
    if (indices.size() != array.Bounds.size()) return -1;
    int64_t flat = 0, stride = 1;
    for (size_t d = 0; d < indices.size(); ++d)
    {
        const ArrayBound& b = array.Bounds[d];
        // Subtracted in 64 bits, because an index far above a negative lower bound would not fit
        // in 32.
        const int64_t off = int64_t(indices[d]) - b.Lower;
        if (off < 0 || off >= b.Count) return -1;
        // With bounds 0 to 2 and 1 to 4, indices (2, 3) give offsets 2 and 2 and strides 1 and 3,
        // so the flat index is 2 + 6 = 8.
        flat += off * stride;
        stride *= b.Count;
    }
    return flat;
}

} // namespace basic
