// The symbol table that the linker left in an ELF file, for tests that need to know where a
// function of a module came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::test {

struct ElfSymbol {
    std::string name; // as mangled
    std::string section;
    std::string sourceFile; // of a local symbol: the file whose symbols it is listed with
    uint64_t address;       // relative to the load address
    uint64_t size;
    bool isFunction;
};

// Throws std::runtime_error when the file is no 64-bit ELF file or has no symbol table.
std::vector<ElfSymbol> ReadElfSymbols(const std::string& path);

} // namespace plat::test
