// Files opened For Binary: Get, Put and Seek, and the Seek and Loc functions.
//
// Positions are bytes counted from 1. Values are written as the machine holds them,
// little-endian and without padding: Boolean and Integer in 2 bytes, Long and Single
// in 4, Double and Date in 8. A string's text goes as it stands; only a variable-length
// string inside a record carries its length before it (2 bytes), since nothing else
// tells how far it runs. A Variant carries its VarType (2 bytes) before its value, and
// a string in a Variant its length too. Arrays and records are their elements and
// fields one after another.

#include "scripting/basic/BasicErrors.h"
#include "scripting/basic/BasicLibraryCalls.h"
#include "scripting/basic/BasicMachine.h"

#include <cstring>
#include <limits>

namespace basic
{

namespace
{

// The VarType a Variant's value carries in a binary file.
enum : int16_t
{
    VtEmpty = 0,
    VtNull = 1,
    VtInteger = 2,
    VtLong = 3,
    VtSingle = 4,
    VtDouble = 5,
    VtDate = 7,
    VtString = 8,
    VtBoolean = 11,
};

int16_t VarTypeOf(Type t)
{
    switch (t)
    {
    case Type::Null:
        return VtNull;
    case Type::Integer:
        return VtInteger;
    case Type::Long:
        return VtLong;
    case Type::Single:
        return VtSingle;
    case Type::Double:
        return VtDouble;
    case Type::Date:
        return VtDate;
    case Type::String:
        return VtString;
    case Type::Boolean:
        return VtBoolean;
    default:
        return VtEmpty;
    }
}

template <typename T> void AppendBytes(std::string& out, T v)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    out.append(bytes, sizeof(T));
}

// The bytes of a value; decl is how it was declared (Variant: Base Empty), inRecord
// whether it lies inside a record.
int EncodeValue(const Value& value, const DeclType& decl, bool inRecord, std::string& out)
{
    if (value.IsArray())
    {
        const ArrayRep& a = *value.Array();
        for (const Value& e : a.Data)
            if (int err = EncodeValue(e, a.Elem, inRecord, out)) return err;
        return 0;
    }
    if (value.IsRecord())
    {
        const RecordRep& r = *value.Record();
        for (size_t i = 0; i < r.Fields.size(); ++i)
            if (int err = EncodeValue(r.Fields[i], r.Def().Fields[i].Type, true, out)) return err;
        return 0;
    }
    Value v = value;
    Type t = decl.Base;
    bool lengthFirst = inRecord && decl.Length == 0;
    if (t == Type::Empty)
    {
        t = v.GetType();
        AppendBytes(out, VarTypeOf(t));
        lengthFirst = true;
    }
    else if (int err = Coerce(v, decl))
        return err;
    switch (t)
    {
    case Type::Boolean:
    case Type::Integer:
        AppendBytes(out, int16_t(v.Int()));
        return 0;
    case Type::Long:
        AppendBytes(out, int32_t(v.Int()));
        return 0;
    case Type::Single:
        AppendBytes(out, v.Float());
        return 0;
    case Type::Double:
    case Type::Date:
        AppendBytes(out, v.Dbl());
        return 0;
    case Type::String:
    {
        std::string text = v.Str();
        if (decl.Length > 0) text.resize(decl.Length, ' ');
        if (lengthFirst)
        {
            if (text.size() > size_t(std::numeric_limits<uint16_t>::max())) return ErrOverflow;
            AppendBytes(out, uint16_t(text.size()));
        }
        out += text;
        return 0;
    }
    default: // Empty and Null have no bytes beyond their VarType
        return 0;
    }
}

// Reads what a Get asks for; bytes beyond the file's end read as 0 and mark it short.
class ByteReader
{
  public:
    explicit ByteReader(FileStream* f) : m_File(f) {}
    bool Short() const { return m_Short; }
    void Read(void* to, size_t n)
    {
        const size_t got = n ? m_File->Read(to, n) : 0;
        if (got < n)
        {
            std::memset(static_cast<char*>(to) + got, 0, n - got);
            m_Short = true;
        }
    }
    template <typename T> T Take()
    {
        T v{};
        Read(&v, sizeof(T));
        return v;
    }
    int Text(size_t n, Value& out)
    {
        if (n > MaxStringBytes) return ErrOutOfMemory;
        std::string text(n, '\0');
        Read(text.data(), n);
        out = Value::String(std::move(text));
        return 0;
    }

  private:
    FileStream* m_File;
    bool m_Short = false;
};

// Reads into value (which has the shape and, for a string, the length to read) as
// EncodeValue wrote it.
int DecodeValue(ByteReader& in, Value& value, const DeclType& decl, bool inRecord)
{
    if (value.IsArray())
    {
        ArrayRep& a = *value.Array();
        for (Value& e : a.Data)
            if (int err = DecodeValue(in, e, a.Elem, inRecord)) return err;
        return 0;
    }
    if (value.IsRecord())
    {
        RecordRep& r = *value.Record();
        for (size_t i = 0; i < r.Fields.size(); ++i)
            if (int err = DecodeValue(in, r.Fields[i], r.Def().Fields[i].Type, true)) return err;
        return 0;
    }
    Type t = decl.Base;
    bool lengthFirst = inRecord && decl.Length == 0;
    if (t == Type::Empty)
    {
        switch (in.Take<int16_t>())
        {
        case VtEmpty:
            value = Value();
            return 0;
        case VtNull:
            value = Value::Null();
            return 0;
        case VtInteger:
            t = Type::Integer;
            break;
        case VtLong:
            t = Type::Long;
            break;
        case VtSingle:
            t = Type::Single;
            break;
        case VtDouble:
            t = Type::Double;
            break;
        case VtDate:
            t = Type::Date;
            break;
        case VtString:
            t = Type::String;
            break;
        case VtBoolean:
            t = Type::Boolean;
            break;
        default:
            return in.Short() ? 0 : ErrTypeMismatch;
        }
        lengthFirst = true;
    }
    switch (t)
    {
    case Type::Boolean:
        value = Value::Boolean(in.Take<int16_t>() != 0);
        return 0;
    case Type::Integer:
        value = Value::Integer(in.Take<int16_t>());
        return 0;
    case Type::Long:
        value = Value::Long(in.Take<int32_t>());
        return 0;
    case Type::Single:
        value = Value::Single(in.Take<float>());
        return 0;
    case Type::Double:
        value = Value::Double(in.Take<double>());
        return 0;
    case Type::Date:
        value = Value::Date(in.Take<double>());
        return 0;
    case Type::String:
    {
        size_t n = decl.Length;
        if (lengthFirst)
            n = in.Take<uint16_t>();
        else if (n == 0)
            n = value.IsString() ? value.Str().size() : 0;
        return in.Text(n, value);
    }
    default:
        return 0;
    }
}

// A byte position or record number counted from 1.
int PositionOf(const Value& position, int32_t& at)
{
    if (int err = ToLong(position, at)) return err;
    return at < 1 ? ErrBadRecordNumber : 0;
}

} // namespace

int RecordFileBytes(const Value& record, size_t& bytes)
{
    std::string out;
    if (int err = EncodeValue(record, DeclType{Type::Record}, false, out)) return err;
    bytes = out.size();
    return 0;
}

Machine::OpenedFile* Machine::OpenedFileOf(const Value& number)
{
    int32_t n = 0;
    if (ToLong(number, n) != 0 || n < 1 || size_t(n) >= m_Files.size() || !m_Files[size_t(n)].File)
        return nullptr;
    return &m_Files[size_t(n)];
}

// The open binary or random file of a Get or Put, placed at position (Empty: where it
// stands; for a random file, the record after the last one).
int Machine::BinaryFileAt(const Value& number, const Value& position, uint8_t need, OpenedFile*& file)
{
    FileStream* f = nullptr;
    FileMode mode = FileMode::Input;
    if (int err = FileOfNumber(number, f, mode)) return err;
    if (mode != FileMode::Binary && mode != FileMode::Random) return ErrBadFileMode;
    file = OpenedFileOf(number);
    if (!(file->Access & need)) return ErrPathAccess;
    int32_t at = 0;
    if (!position.IsEmpty())
        if (int err = PositionOf(position, at)) return err;
    if (mode == FileMode::Random)
    {
        if (at > 0) file->Record = at;
        f->SetPosition(int64_t(file->Record - 1) * file->RecordLength);
        file->LastRecord = file->Record;
        return 0;
    }
    if (at > 0) f->SetPosition(int64_t(at) - 1);
    return 0;
}

int Machine::GetFromFile(const Value& number, const Value& position, Value& ref, const DeclType& declared)
{
    OpenedFile* file = nullptr;
    if (int err = BinaryFileAt(number, position, AccessRead, file)) return err;
    Value* target = ref.Target();
    if (!target) return ErrSubscript;
    // A Ref to an element or field knows its declared type; one to a variable gets it
    // from the instruction.
    const DeclType decl = ref.GetRefKind() == RefKind::Slot ? declared : ref.TargetDecl();
    // Read into a copy, so that a failed Get leaves the variable as it was.
    Value v = *target;
    ByteReader in(file->File.get());
    const bool random = file->Mode == FileMode::Random;
    // A random file's record carries a string's length and a Variant's type as a record does.
    if (int err = DecodeValue(in, v, decl, random)) return err;
    file->GetShort = in.Short();
    if (random) ++file->Record;
    if (!v.IsArray() && !v.IsRecord() && decl.Base != Type::Empty)
        if (int err = Coerce(v, decl)) return err;
    *target = std::move(v);
    return 0;
}

int Machine::PutToFile(const Value& number, const Value& position, const Value& value,
                       const DeclType& declared, bool asDeclared)
{
    OpenedFile* file = nullptr;
    if (int err = BinaryFileAt(number, position, AccessWrite, file)) return err;
    // An expression's value goes as its own type, without a Variant's VarType.
    DeclType decl = declared;
    if (!asDeclared)
    {
        if (value.IsEmpty()) return 0;
        decl = DeclType{value.GetType() == Type::Null ? Type::Empty : value.GetType()};
    }
    const bool random = file->Mode == FileMode::Random;
    std::string bytes;
    if (int err = EncodeValue(value, decl, random, bytes)) return err;
    if (random)
    {
        // A record is written whole: what the value leaves of it is zeros.
        if (bytes.size() > size_t(file->RecordLength)) return ErrBadRecordLength;
        bytes.resize(size_t(file->RecordLength), '\0');
        ++file->Record;
    }
    return WriteThrough(*file, bytes);
}

int Machine::SeekFile(const Value& number, const Value& position)
{
    FileStream* f = nullptr;
    FileMode mode = FileMode::Input;
    if (int err = FileOfNumber(number, f, mode)) return err;
    int32_t at = 0;
    if (int err = PositionOf(position, at)) return err;
    if (mode == FileMode::Random)
        OpenedFileOf(number)->Record = at;
    else
        f->SetPosition(int64_t(at) - 1);
    return 0;
}

int Machine::FilePlace(Builtin id, const Value& number, Value& out)
{
    FileStream* f = nullptr;
    FileMode mode = FileMode::Input;
    if (int err = FileOfNumber(number, f, mode)) return err;
    // A random file counts in records: Seek the next, Loc the last read or written.
    if (mode == FileMode::Random)
    {
        const OpenedFile& file = *OpenedFileOf(number);
        out = Value::Long(id == Builtin::Loc ? file.LastRecord : file.Record);
        return 0;
    }
    const int64_t here = f->Position();
    if (here >= std::numeric_limits<int32_t>::max()) return ErrOverflow;
    // Seek: where the next read or write starts. Loc: a binary file's last byte read
    // or written; a text file's position in blocks of 128 bytes.
    int32_t place = int32_t(here) + 1;
    if (id == Builtin::Loc) place = mode == FileMode::Binary ? int32_t(here) : int32_t(here / 128);
    out = Value::Long(place);
    return 0;
}

} // namespace basic
