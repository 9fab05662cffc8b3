#pragma once
// The values a Basic script works with: the Variant of the language and the typed
// variables stored in it. Numbers follow the language's rules (16-bit Integer, 32-bit
// Long, banker's rounding on conversion, overflow is error 6); strings are 8-bit byte
// strings shared between copies until one is changed; arrays and records copy by
// value, as the language assigns them.
//
// Number text is always in the C locale: a script reads "1.5" the same on a German
// desktop as on an English one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace basic
{

// The kind of value a Variant holds. In declarations Empty stands for Variant.
enum class Type : uint8_t
{
    Empty,   // a Variant never assigned; 0 or "" as the context needs
    Boolean, // True is -1
    Integer, // 16-bit
    Long,    // 32-bit
    Single,
    Double,
    Date, // days since 30 December 1899, the time of day as the fraction
    Null, // no valid data: arithmetic and comparisons with it give Null again
    String,
    Array,
    Record, // a value of a user-defined Type
    Ref,    // a reference to a variable, an element or a field (ByRef arguments)
};

const char* TypeName(Type type);

// The type a variable, a parameter or an array element is declared with.
struct DeclType
{
    Type Base = Type::Empty; // Empty: Variant
    int32_t RecordId = -1;   // the Type when Base is Record
    uint16_t Length = 0;     // "As String * n": the string always holds n characters
    // A fixed-length string passes where a String is asked for: the length is the
    // variable's own business.
    bool operator==(const DeclType& o) const { return Base == o.Base && RecordId == o.RecordId; }
};

// The longest fixed-length string.
inline constexpr int32_t MaxFixedLength = 65535;

class Value;
struct RecordDef;

// One dimension of an array: its lower bound and its element count.
struct ArrayBound
{
    int32_t Lower = 0;
    int32_t Count = 0;
    int32_t Upper() const { return Lower + Count - 1; }
};

// Limits that keep a runaway script from exhausting the machine: beyond them the
// script gets error 7 (out of memory) instead of taking the program down.
inline constexpr size_t MaxStringBytes = size_t(64) << 20;
inline constexpr size_t MaxArrayElements = size_t(16) << 20;
inline constexpr int MaxArrayDims = 60;
inline constexpr int MaxNesting = 64; // arrays and records inside one another

struct StringRep
{
    uint32_t Refs = 1;
    std::string Text;
};

struct ArrayRep
{
    uint32_t Refs = 1;
    DeclType Elem;
    bool Fixed = false; // declared with bounds: ReDim and Erase keep its size
    std::shared_ptr<const std::vector<RecordDef>> Records; // for Record elements
    std::vector<ArrayBound> Bounds;                        // empty: a dynamic array not yet dimensioned
    std::vector<Value> Data;                               // first index fastest
};

// A user-defined Type: its name and fields.
struct RecordField
{
    std::string Name; // lower case
    DeclType Type;
    std::vector<ArrayBound> Bounds; // a fixed array field when not empty
};
struct RecordDef
{
    std::string Name;
    std::vector<RecordField> Fields;
};

struct RecordRep
{
    uint32_t Refs = 1;
    int32_t Id = -1;
    std::shared_ptr<const std::vector<RecordDef>> Defs;
    std::vector<Value> Fields;
    const RecordDef& Def() const { return (*Defs)[size_t(Id)]; }
};

// How a Ref value reaches its target.
enum class RefKind : uint8_t
{
    Slot,    // a variable: Value*
    Element, // an element of an array, by flat index
    Field,   // a field of a record, by index
};

class Value
{
  public:
    Value() noexcept { m_u.d = 0; }
    ~Value() { Release(); }
    // Numbers copy as plain bits; strings share their text; arrays and records copy
    // their elements.
    [[gnu::always_inline]] Value(const Value& other)
    {
        if (other.m_Type < Type::String)
            m_Type = other.m_Type, m_Ref = other.m_Ref, m_Aux = other.m_Aux, m_u = other.m_u;
        else
            CopyFrom(other);
    }
    [[gnu::always_inline]] Value(Value&& other) noexcept
        : m_Type(other.m_Type), m_Ref(other.m_Ref), m_Aux(other.m_Aux), m_u(other.m_u)
    {
        other.m_Type = Type::Empty;
    }
    [[gnu::always_inline]] Value& operator=(const Value& other)
    {
        if (other.m_Type < Type::String && m_Type < Type::String)
        {
            m_Type = other.m_Type, m_Ref = other.m_Ref, m_Aux = other.m_Aux, m_u = other.m_u;
            return *this;
        }
        return AssignSlow(other);
    }
    [[gnu::always_inline]] Value& operator=(Value&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_Type = other.m_Type, m_Ref = other.m_Ref, m_Aux = other.m_Aux, m_u = other.m_u;
            other.m_Type = Type::Empty;
        }
        return *this;
    }
    // Sets a number in place, releasing what the value held.
    [[gnu::always_inline]] void SetWhole(Type t, int32_t i)
    {
        Release();
        m_Type = t, m_u.i = i;
    }

    static Value Boolean(bool b) { return Value(Type::Boolean, b ? -1 : 0); }
    static Value Integer(int32_t i) { return Value(Type::Integer, i); } // caller keeps it in 16 bits
    static Value Long(int32_t i) { return Value(Type::Long, i); }
    static Value Null() { return Value(Type::Null, 0); }
    // A Boolean, Integer or Long of that type.
    static Value Whole(Type t, int32_t i) { return Value(t, i); }
    static Value Single(float f)
    {
        Value v;
        v.m_Type = Type::Single, v.m_u.f = f;
        return v;
    }
    static Value Double(double d)
    {
        Value v;
        v.m_Type = Type::Double, v.m_u.d = d;
        return v;
    }
    // A date: days since 30 December 1899 and the time as the day's fraction.
    static Value Date(double serial)
    {
        Value v;
        v.m_Type = Type::Date, v.m_u.d = serial;
        return v;
    }
    // A string value. Text beyond MaxStringBytes cannot be made: check first.
    static Value String(std::string_view text);
    static Value String(std::string&& text);
    static Value String(const char* text) { return String(std::string_view(text)); }
    static Value RefTo(Value* slot);
    static Value RefToElement(ArrayRep* array, uint32_t index);
    static Value RefToField(RecordRep* record, uint32_t index);

    Type GetType() const { return m_Type; }
    bool IsEmpty() const { return m_Type == Type::Empty; }
    bool IsNull() const { return m_Type == Type::Null; }
    // Back to Empty, releasing what the value held.
    void Clear() noexcept
    {
        Release();
        m_Type = Type::Empty;
    }
    bool IsNumeric() const { return m_Type >= Type::Boolean && m_Type <= Type::Double; }
    bool IsString() const { return m_Type == Type::String; }
    bool IsArray() const { return m_Type == Type::Array; }
    bool IsRecord() const { return m_Type == Type::Record; }
    bool IsRef() const { return m_Type == Type::Ref; }
    bool IsDate() const { return m_Type == Type::Date; }

    // Raw access; the caller has checked the type.
    int32_t Int() const { return m_u.i; }
    float Float() const { return m_u.f; }
    double Dbl() const { return m_u.d; }
    const std::string& Str() const { return m_u.s->Text; }
    StringRep* StrRep() const { return m_u.s; }
    ArrayRep* Array() const { return m_u.a; }
    RecordRep* Record() const { return m_u.r; }
    void SetInt(int32_t i) { m_u.i = i; } // for Boolean, Integer and Long values only
    void SetDbl(double d) { m_u.d = d; }  // for Double values only

    // The target of a Ref; null when an element or field has gone (its array was
    // made smaller). A Ref never points at another Ref.
    Value* Target() const;
    RefKind GetRefKind() const { return m_Ref; }
    // The declared type of an array element target (Variant for other targets).
    DeclType TargetDecl() const;

    // Takes ownership of a freshly built array or record.
    static Value FromArray(ArrayRep* array);
    static Value FromRecord(RecordRep* record);

  private:
    Value(Type t, int32_t i) : m_Type(t) { m_u.d = 0, m_u.i = i; }
    [[gnu::always_inline]] void Release() noexcept
    {
        if (m_Type >= Type::String) ReleaseSlow();
    }
    void ReleaseSlow() noexcept;
    void CopyFrom(const Value& other);
    Value& AssignSlow(const Value& other);

    Type m_Type = Type::Empty;
    RefKind m_Ref = RefKind::Slot;
    uint32_t m_Aux = 0; // index of a Ref's element or field
    union
    {
        int32_t i;
        float f;
        double d;
        StringRep* s;
        ArrayRep* a;
        RecordRep* r;
        Value* v;
    } m_u;
};

static_assert(sizeof(Value) == 16, "a Value is two machine words");

// ---------------------------------------------------------------------------
// Memory the scripts hold. Every string and array counts against one budget for
// the whole program; a script that would go beyond it gets error 7.
// ---------------------------------------------------------------------------
bool ReserveMemory(size_t bytes);
void ReturnMemory(size_t bytes) noexcept;
size_t MemoryInUse();
// The budget (1 GiB unless set); tests and the fuzz target make it smaller.
void SetMemoryBudget(size_t bytes);

// ---------------------------------------------------------------------------
// Conversions. Each returns 0 or the language's error number (5, 6, 7, 9, 13, and 94
// for a Null, which converts to nothing).
// ---------------------------------------------------------------------------
int ToDouble(const Value& v, double& out);
int ToLong(const Value& v, int32_t& out);    // banker's rounding, 32-bit range
int ToInteger(const Value& v, int32_t& out); // banker's rounding, 16-bit range
int ToBool(const Value& v, bool& out);
int ToText(const Value& v, std::string& out);
// Converts v in place to the declared type (a no-op for Variant). Records and arrays
// convert only to themselves.
int Coerce(Value& v, const DeclType& to);

// Round half to even, as the language's conversions to Integer and Long do.
double RoundEven(double x);

// The text CStr gives: Double with up to 15 significant digits and Single with 7,
// fixed notation while the exponent lies between -5 and the digit count, else
// "1.5E+20"; Booleans "True"/"False"; Empty "".
std::string FormatNumber(const Value& v);
std::string FormatDouble(double d, int digits = 15);

// Reads a whole number from text, as CDbl and the implicit conversions do: blanks
// around it, a sign, digits with a decimal point and an exponent (E or D), or &H
// and &O prefixed integers. False when the text is not a number.
bool ParseNumber(std::string_view text, double& out);
// The same, answering 0, 13 (not a number) or 6 (beyond a Double).
int ParseNumberText(std::string_view text, double& out);
// Reads the leading number of text as Val does: blanks anywhere are skipped, the
// scan stops at the first character that cannot continue the number.
double LeadingNumber(std::string_view text);

// Dates as text, the way an English desktop writes them: "2/3/2024 1:05:09 PM"; a
// date at midnight shows the date alone, a time on day 0 the time alone.
std::string FormatDate(double serial);
// Reads a date, a time of day, or both (the time before or after the date), as an
// English (United States) desktop reads them: "3/5/2024", "3-5-24", "2024-03-05",
// dates with the month's name or its first three letters in any of the orders
// "March 5, 2024", "5 March 2024", "5-Mar-24", "2024 Mar 5", a day's name before the
// date ("Tuesday, March 05, 2024", not checked against the date), and "14:30",
// "2:30:15 PM", "2 PM". Two-digit years are 1930-2029. False when the text is none
// of these or names no real day (31 April) of the years 100-9999. A month's name with
// a year alone ("March 2024") is the month's first day; with yearMayLack a date
// without its year ("March 5", "3/5") is in the current year.
bool ParseDate(std::string_view text, double& serial, bool yearMayLack = false);
// Serial days of a calendar date (months and days beyond their range carry over, as
// DateSerial does); false beyond the years 100-9999.
bool SerialOfDate(int64_t year, int64_t month, int64_t day, double& serial);
// The calendar date and time of a serial.
struct DateParts
{
    int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0;
    int Weekday = 7; // 1 Sunday .. 7 Saturday
};
DateParts PartsOfDate(double serial);

// The default value of a declared type: 0, "", False, a fresh record or Empty.
// Records need their definitions.
Value DefaultValue(const DeclType& type, const std::shared_ptr<const std::vector<RecordDef>>& records);

// Builds an array: element type, bounds (each Count at least 1), elements set to the
// type's default. Returns 0, 7 when it would be too large, 9 for a bad bound.
int MakeArray(const DeclType& elem, std::span<const ArrayBound> bounds,
              const std::shared_ptr<const std::vector<RecordDef>>& records, bool fixed, Value& out);
// Gives an existing array new bounds; with preserve the elements present in both
// keep their values, else every element is reset. Returns 0, 7 or 9.
int Redimension(ArrayRep& array, std::span<const ArrayBound> bounds, bool preserve);
// The flat index of the element at indices, or -1 when one is out of bounds.
int64_t FlatIndex(const ArrayRep& array, std::span<const int32_t> indices);

// s := s & tail. Changes the text in place when no other value shares it, so that a
// loop building a long string costs time in proportion to its length.
void AppendText(Value& s, std::string_view tail);

// How deep arrays and records nest inside v; stops counting past limit.
int NestingDepth(const Value& v, int limit = MaxNesting + 1);

} // namespace basic
