/*
 * Loads a whole ELF file into memory and lists the entries of its first static symbol table.
 * ReadElfSymbols goes from the ELF header to the section headers, and from the symbol table to the
 * string table linked to it. Its reads go through _Image, which checks the starting offset and
 * throws std::runtime_error when it lies outside the file.
 */
#include "tests/plugin/elfSymbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace plat::test {
namespace {

class _Image {
public:
    explicit _Image(const std::string& path) : _path(path)
    {
        // A file that cannot be opened leaves _bytes empty, so the first At call reports it as cut
        // short.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        _bytes = bytes.str();
    }

    template <class T> T At(uint64_t offset) const
    {
        // Subtracting after the first test cannot wrap around, whereas offset + sizeof(T) could
        // for a huge offset.
        if (offset > _bytes.size() || _bytes.size() - offset < sizeof(T)) {
            throw std::runtime_error(_path + " is cut short");
        }
        T value;
        // Copied, not cast, because the offset need not be aligned for T.
        std::memcpy(&value, _bytes.data() + offset, sizeof(T));
        return value;
    }

    std::string StringAt(uint64_t offset) const
    {
        if (offset >= _bytes.size()) {
            throw std::runtime_error(_path + " has a name outside the file");
        }
        // The string's own terminator ends a name that runs to the end of the file.
        return std::string(_bytes.c_str() + offset);
    }

private:
    std::string _path;
    std::string _bytes;
};

} // namespace

std::vector<ElfSymbol> ReadElfSymbols(const std::string& path)
{
    const _Image image(path);
    const auto header = image.At<Elf64_Ehdr>(0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        throw std::runtime_error(path + " is not a 64-bit ELF file");
    }
    const auto section = [&](size_t index) {
        return image.At<Elf64_Shdr>(header.e_shoff + index * header.e_shentsize);
    };
    const Elf64_Shdr names = section(header.e_shstrndx);
    const auto sectionName = [&](size_t index) {
        return image.StringAt(names.sh_offset + section(index).sh_name);
    };

    for (size_t index = 0; index < header.e_shnum; ++index) {
        const Elf64_Shdr table = section(index);
        if (table.sh_type != SHT_SYMTAB) {
            continue;
        }
        const Elf64_Shdr strings = section(table.sh_link);
        std::vector<ElfSymbol> symbols;
        std::string sourceFile;
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
            const auto symbol = image.At<Elf64_Sym>(table.sh_offset + at);
            const std::string name = image.StringAt(strings.sh_offset + symbol.st_name);
            const int type = ELF64_ST_TYPE(symbol.st_info);
            // A file symbol names the source of the local symbols after it and is not listed
            // itself.
            if (type == STT_FILE) {
                sourceFile = name;
                continue;
            }
            const bool local = ELF64_ST_BIND(symbol.st_info) == STB_LOCAL;
            // Undefined and reserved indices, such as that of absolute symbols, have no section
            // header to look up.
            const bool inSection = symbol.st_shndx != SHN_UNDEF && symbol.st_shndx < SHN_LORESERVE;
            symbols.push_back(ElfSymbol{name, inSection ? sectionName(symbol.st_shndx) : "",
                                        local ? sourceFile : "", symbol.st_value, symbol.st_size,
                                        type == STT_FUNC});
        }
        return symbols;
    }
    throw std::runtime_error(path + " has no symbol table");
}

} // namespace plat::test
