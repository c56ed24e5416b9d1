/*
 * Classifies a program by reading little-endian fields from its first bytes, each read made only
 * after a length check, and puts a PE machine number into words for messages. No file is opened
 * here.
 */
#include "programkind.h"

#include <cstdio>

namespace programkind {
namespace {

// The caller makes sure that `at + size` lies within `bytes`. The last byte goes in first: 64 86
// gives 0x86, then 0x8664.
std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

ProgramKind programKind(std::string_view head)
{
    if (!head.starts_with("MZ"))
        return {};
    if (head.size() < 0x40)
        return { ProgramKind::Dos };
    const std::size_t pe = littleEndian(head, 0x3C, 4);
    // Comparing first keeps the subtraction from wrapping; 6 is the signature plus the machine
    // field.
    if (pe > head.size() || head.size() - pe < 6
        || head.substr(pe, 4) != std::string_view("PE\0\0", 4))
        return { ProgramKind::Dos };
    return { ProgramKind::Windows, std::uint16_t(littleEndian(head, pe + 4, 2)) };
}

std::string machineName(std::uint16_t machine)
{
    switch (machine) {
    case kMachineI386:
        return "32-bit x86";
    case kMachineAmd64:
        return "x86-64";
    case 0xAA64:
        return "ARM64";
    case 0x01C0:
    case 0x01C2:
    case 0x01C4:
        return "ARM";
    case 0x0200:
        return "Itanium";
    default:
        char name[24];
        std::snprintf(name, sizeof name, "machine 0x%04X", unsigned(machine));
        return name;
    }
}

} // namespace programkind
