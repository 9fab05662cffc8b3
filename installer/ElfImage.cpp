#include "installer/ElfImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <link.h>

// The linker's name for the ELF header of the program it is linked into.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace brevond
{
namespace
{
using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);

// This program's own ELF header, as the linker maps it with the program: a plug-in must
// match its class, byte order and machine. Nothing is opened to learn it, so no lack of
// descriptors or rights can make a good plug-in look built for another machine.
const Ehdr& OwnHeader()
{
    return __ehdr_start;
}

// True when [offset, offset + count * size) lies inside a file of fileSize bytes; the
// products are formed only after their factors are known to fit.
bool Inside(uint64_t offset, uint64_t count, uint64_t size, uint64_t fileSize)
{
    if (offset > fileSize) return false;
    if (size != 0 && count > (fileSize - offset) / size) return false;
    return true;
}

template <class T> T At(std::string_view bytes, uint64_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}
} // namespace

ElfImage ReadElfImage(std::string_view bytes)
{
    ElfImage image;
    auto fail = [&image](const char* fault)
    {
        image.Fault = fault;
        image.Symbols.clear();
        return image;
    };
    const uint64_t size = bytes.size();

    // The identification: "\x7f" "ELF", then class, byte order and version.
    if (size == 0) return fail("it is empty");
    if (size < SELFMAG || std::memcmp(bytes.data(), ELFMAG, std::min<uint64_t>(size, SELFMAG)) != 0)
        return fail("it is not a library (it has no ELF header)");
    if (size < sizeof(Ehdr)) return fail("it is cut short (its header is not whole)");
    const Ehdr h = At<Ehdr>(bytes, 0);
    const Ehdr& own = OwnHeader();
    if (h.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] || h.e_ident[EI_DATA] != own.e_ident[EI_DATA] ||
        h.e_machine != own.e_machine)
        return fail("it was built for another kind of machine");
    if (h.e_ident[EI_VERSION] != EV_CURRENT || h.e_version != EV_CURRENT)
        return fail("it is damaged (its header names an unknown ELF version)");
    if (h.e_type != ET_DYN) return fail("it is not a shared library");

    // Every header, and every part of the file a header names, must lie inside the file:
    // a download cut short fails here.
    const char* cutShort = "it is cut short (its headers reach past its end)";
    if (h.e_phnum != 0 && h.e_phentsize != sizeof(Phdr))
        return fail("it is damaged (its program headers have an unknown size)");
    if (!Inside(h.e_phoff, h.e_phnum, sizeof(Phdr), size)) return fail(cutShort);
    for (unsigned i = 0; i < h.e_phnum; ++i)
    {
        const Phdr p = At<Phdr>(bytes, h.e_phoff + uint64_t(i) * sizeof(Phdr));
        if (!Inside(p.p_offset, 1, p.p_filesz, size)) return fail(cutShort);
    }

    if (h.e_shoff == 0) return fail("it is damaged (it has no section headers)");
    if (h.e_shentsize != sizeof(Shdr))
        return fail("it is damaged (its section headers have an unknown size)");
    if (!Inside(h.e_shoff, 1, sizeof(Shdr), size)) return fail(cutShort);
    // More sections than the header's 16 bits can count: the first section holds the number.
    uint64_t sections = h.e_shnum != 0 ? h.e_shnum : At<Shdr>(bytes, h.e_shoff).sh_size;
    if (!Inside(h.e_shoff, sections, sizeof(Shdr), size)) return fail(cutShort);
    std::vector<Shdr> shdrs(sections);
    for (uint64_t i = 0; i < sections; ++i)
    {
        shdrs[i] = At<Shdr>(bytes, h.e_shoff + i * sizeof(Shdr));
        if (shdrs[i].sh_type != SHT_NOBITS && !Inside(shdrs[i].sh_offset, 1, shdrs[i].sh_size, size))
            return fail(cutShort);
    }

    // The dynamic symbol table and its names, as the loader binds them.
    const auto dynsym =
        std::find_if(shdrs.begin(), shdrs.end(), [](const Shdr& s) { return s.sh_type == SHT_DYNSYM; });
    if (dynsym == shdrs.end()) return image;
    const char* badTable = "it is damaged (its dynamic symbol table cannot be read)";
    if (dynsym->sh_entsize != sizeof(Sym) || dynsym->sh_link >= sections) return fail(badTable);
    const Shdr& names = shdrs[dynsym->sh_link];
    if (names.sh_type != SHT_STRTAB) return fail(badTable);
    const std::string_view text = bytes.substr(names.sh_offset, names.sh_size);
    const uint64_t count = dynsym->sh_size / sizeof(Sym);
    for (uint64_t i = 1; i < count; ++i)
    {
        const Sym s = At<Sym>(bytes, dynsym->sh_offset + i * sizeof(Sym));
        if (s.st_name >= text.size()) return fail(badTable);
        const size_t end = text.find('\0', s.st_name);
        if (end == std::string_view::npos) return fail(badTable);
        DynamicSymbol symbol;
        symbol.Name = std::string(text.substr(s.st_name, end - s.st_name));
        symbol.Type = ELF64_ST_TYPE(s.st_info);
        symbol.Binding = ELF64_ST_BIND(s.st_info);
        symbol.Visibility = ELF64_ST_VISIBILITY(s.st_other);
        symbol.Defined = s.st_shndx != SHN_UNDEF;
        image.Symbols.push_back(std::move(symbol));
    }
    return image;
}

std::vector<std::string> ExportedFunctions(const ElfImage& image)
{
    std::vector<std::string> names;
    for (const DynamicSymbol& s : image.Symbols)
    {
        const bool function = s.Type == STT_FUNC || s.Type == STT_GNU_IFUNC;
        const bool global = s.Binding == STB_GLOBAL || s.Binding == STB_WEAK;
        const bool visible = s.Visibility == STV_DEFAULT || s.Visibility == STV_PROTECTED;
        if (s.Defined && function && global && visible) names.push_back(s.Name);
    }
    return names;
}

const std::vector<std::string>& RequiredPlugInEntries()
{
    static const std::vector<std::string> entries = {"InitControl", "SetDoButton", "Update",    "SetSetDRO",
                                                     "SetGetDRO",   "Reset",       "SetGetLED", "SetProName",
                                                     "SetCode",     "Config"};
    return entries;
}

} // namespace brevond
