#include "platform/loaded_symbol.h"

#include "platform/maths.h"

#if KESTRAFIN_ERRNO_FREE_EXP

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>

namespace kestrafin {

namespace {

// A loaded library's dynamic tables, their addresses relocated.
struct DynamicTables {
    const char* strings = nullptr;
    const ElfW(Sym) * symbols = nullptr;
    const std::uint32_t* sysvHash = nullptr;  // DT_HASH: buckets, then chains
    const std::uint32_t* gnuHash = nullptr;   // DT_GNU_HASH
    const ElfW(Half) * versions = nullptr;    // DT_VERSYM: a version index a symbol
    const ElfW(Verdef) * definitions = nullptr;
    ElfW(Addr) soname = 0;  // an offset into strings
    bool named = false;
};

// A version index's bit that marks a symbol hidden (a non-default version); the index is the rest.
constexpr ElfW(Half) HIDDEN_VERSION = 0x8000;

// An address of the loaded image, which its tables hold as integers, as what lies there.
template <typename T>
T* addressed(ElfW(Addr) address)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<T*>(address);
}

struct Search {
    const char* library;
    const char* name;
    const char* version;
    void* found;
};

DynamicTables tablesOf(const dl_phdr_info& info)
{
    DynamicTables tables;
    const ElfW(Dyn)* dynamic = nullptr;
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        if (info.dlpi_phdr[i].p_type == PT_DYNAMIC) {
            dynamic = addressed<const ElfW(Dyn)>(info.dlpi_addr + info.dlpi_phdr[i].p_vaddr);
        }
    }
    if (dynamic == nullptr) {
        return tables;
    }
    // glibc relocates these entries in place where the dynamic section is writable, as on x86-64
    // and ARM: an address below the library's base is still an offset from it.
    const auto at = [&](ElfW(Addr) address) {
        return address < info.dlpi_addr ? address + info.dlpi_addr : address;
    };
    for (; dynamic->d_tag != DT_NULL; ++dynamic) {
        const ElfW(Addr) value = dynamic->d_un.d_ptr;
        switch (dynamic->d_tag) {
        case DT_STRTAB: tables.strings = addressed<const char>(at(value)); break;
        case DT_SYMTAB: tables.symbols = addressed<const ElfW(Sym)>(at(value)); break;
        case DT_HASH: tables.sysvHash = addressed<const std::uint32_t>(at(value)); break;
        case DT_GNU_HASH: tables.gnuHash = addressed<const std::uint32_t>(at(value)); break;
        case DT_VERSYM: tables.versions = addressed<const ElfW(Half)>(at(value)); break;
        case DT_VERDEF: tables.definitions = addressed<const ElfW(Verdef)>(at(value)); break;
        case DT_SONAME:
            tables.soname = dynamic->d_un.d_val;
            tables.named = true;
            break;
        default: break;
        }
    }
    return tables;
}

// Whether symbol index's version is the one named.
bool hasVersion(const DynamicTables& tables, std::uint32_t index, const char* version)
{
    if (tables.versions == nullptr || tables.definitions == nullptr) {
        return false;
    }
    const ElfW(Half) wanted = tables.versions[index] & static_cast<ElfW(Half)>(~HIDDEN_VERSION);
    const auto* definition = tables.definitions;
    for (;;) {
        if (definition->vd_ndx == wanted) {
            const auto* first = reinterpret_cast<const ElfW(Verdaux)*>(
                reinterpret_cast<const char*>(definition) + definition->vd_aux);
            return std::strcmp(tables.strings + first->vda_name, version) == 0;
        }
        if (definition->vd_next == 0) {
            return false;
        }
        definition = reinterpret_cast<const ElfW(Verdef)*>(
            reinterpret_cast<const char*>(definition) + definition->vd_next);
    }
}

// The address of symbol index where it is the function asked for, else null.
void* functionAt(const DynamicTables& tables, ElfW(Addr) base, std::uint32_t index,
                 const Search& search)
{
    const ElfW(Sym)& symbol = tables.symbols[index];
    // Both processors here are 64-bit.
    const unsigned type = ELF64_ST_TYPE(symbol.st_info);
    if (symbol.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC) ||
        std::strcmp(tables.strings + symbol.st_name, search.name) != 0 ||
        !hasVersion(tables, index, search.version)) {
        return nullptr;
    }
    const ElfW(Addr) address = base + symbol.st_value;
    if (type == STT_FUNC) {
        return addressed<void>(address);
    }
#if defined(__x86_64__)
    // An indirect function: its resolver, called as the dynamic linker calls it on x86-64, with
    // no arguments (the processor's features are the C library's, known since start-up),
    // returns the function.
    using Resolver = ElfW(Addr)();
    return addressed<void>(addressed<Resolver>(address)());
#else
    // Elsewhere resolvers take arguments of the dynamic linker's.
    return nullptr;
#endif
}

// The GNU hash of a symbol's name.
std::uint32_t gnuHashOf(const char* name)
{
    std::uint32_t hash = 5381;
    for (; *name != '\0'; ++name) {
        hash = hash * 33 + static_cast<unsigned char>(*name);
    }
    return hash;
}

void* lookUp(const DynamicTables& tables, ElfW(Addr) base, const Search& search)
{
    if (tables.gnuHash != nullptr) {
        // Buckets, symbols' first index, bloom filter words, bloom shift; the filter; the
        // buckets; then a hash a symbol from the first index on, its low bit ending a chain.
        const std::uint32_t buckets = tables.gnuHash[0];
        const std::uint32_t first = tables.gnuHash[1];
        const std::uint32_t bloomWords = tables.gnuHash[2];
        const auto* bucket = reinterpret_cast<const std::uint32_t*>(
            reinterpret_cast<const ElfW(Addr)*>(tables.gnuHash + 4) + bloomWords);
        const std::uint32_t* chain = bucket + buckets;
        const std::uint32_t hash = gnuHashOf(search.name);
        for (std::uint32_t index = bucket[hash % buckets]; index >= first; ++index) {
            const std::uint32_t entry = chain[index - first];
            if ((entry | 1u) == (hash | 1u)) {
                if (void* found = functionAt(tables, base, index, search)) {
                    return found;
                }
            }
            if ((entry & 1u) != 0) {
                break;
            }
        }
        return nullptr;
    }
    if (tables.sysvHash != nullptr) {
        // Buckets, then chains: as many as there are symbols.
        const std::uint32_t symbols = tables.sysvHash[1];
        for (std::uint32_t index = 1; index < symbols; ++index) {
            if (void* found = functionAt(tables, base, index, search)) {
                return found;
            }
        }
    }
    return nullptr;
}

int visit(dl_phdr_info* info, std::size_t, void* data)
{
    auto& search = *static_cast<Search*>(data);
    const DynamicTables tables = tablesOf(*info);
    if (tables.strings == nullptr || tables.symbols == nullptr || !tables.named ||
        std::strcmp(tables.strings + tables.soname, search.library) != 0) {
        return 0;
    }
    search.found = lookUp(tables, info->dlpi_addr, search);
    return 1;
}

}  // namespace

void* loadedFunction(const char* library, const char* name, const char* version)
{
    Search search = {library, name, version, nullptr};
    dl_iterate_phdr(visit, &search);
    return search.found;
}

}  // namespace kestrafin

#endif
