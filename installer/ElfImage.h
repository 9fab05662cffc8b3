#pragma once
// Reads a plug-in package as the shared library it must be, without loading it (loading
// would run its code): the ELF header, its class, byte order and machine against this
// program's own, every header's range inside the file, and the dynamic symbol table from
// which Corvane's plug-in host binds the entries by name.

#include <string>
#include <string_view>
#include <vector>

namespace brevond
{

struct DynamicSymbol
{
    std::string Name;
    unsigned Type = 0;       // STT_FUNC, STT_OBJECT ...
    unsigned Binding = 0;    // STB_GLOBAL, STB_WEAK ...
    unsigned Visibility = 0; // STV_DEFAULT ...
    bool Defined = false;    // false for a symbol the library imports
};

struct ElfImage
{
    // Empty when the bytes are a sound shared library for this machine; otherwise what
    // is wrong, as the end of a sentence ("it is cut short ...").
    std::string Fault;
    std::vector<DynamicSymbol> Symbols; // the dynamic symbol table without its null entry
};

ElfImage ReadElfImage(std::string_view bytes);

// The functions the library offers to whoever loads it: defined, global or weak, and
// visible from outside.
std::vector<std::string> ExportedFunctions(const ElfImage& image);

// The entries Corvane's plug-in host requires of every plug-in; a library without one of
// them is refused when Corvane starts.
const std::vector<std::string>& RequiredPlugInEntries();

} // namespace brevond
