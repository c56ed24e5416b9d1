#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What kind of program a file holds, by its header: a Windows program has the DOS header "MZ",
// whose field e_lfanew (at 0x3C) points to the PE signature "PE\0\0" and the machine it was
// built for; an "MZ" file without one is a DOS program.
namespace programkind {

inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;

struct ProgramKind
{
    enum Kind { Other, Dos, Windows };
    Kind kind = Other; // Other: not an "MZ" file (a script, an ELF program ...)
    std::uint16_t machine = 0; // Windows: the PE header's machine field
};

// From the file's first bytes; a PE header beyond them counts as none.
ProgramKind programKind(std::string_view head);

// The name Windows gives a PE machine ("x86-64", "ARM64" ...), or "machine 0xNNNN".
std::string machineName(std::uint16_t machine);

} // namespace programkind
