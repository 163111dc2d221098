/*
 * Walks the descriptor item by item, keeping the current global values and adding up, for each
 * report ID, the bits that Input and Output items declare. The largest total in each direction,
 * rounded up to bytes, becomes the report size. A descriptor cut off inside an item ends the walk
 * early, with both sizes still 0 and valid false. amplifierReportProblem turns the result into
 * words and names the first mismatch it meets.
 */
#include "link/ReportDescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace kr
{
namespace
{
constexpr std::size_t amplifierReportBytes = 63;

// The global values that Push saves and Pop restores together; they stay in force from item to
// item until replaced.
struct Globals
{
    std::uint32_t reportSize = 0, reportCount = 0, reportId = 0;
};
} // namespace

ReportSizes parseReportSizes (const std::uint8_t* d, std::size_t size)
{
    ReportSizes result;
    Globals globals;
    std::vector<Globals> stack;
    std::map<std::uint32_t, std::uint64_t> inputBits, outputBits; // by report ID

    std::size_t i = 0;
    while (i < size)
    {
        const std::uint8_t prefix = d[i];
        if (prefix == 0xfe) // a long item: its data size follows
        {
            if (i + 1 >= size)
                return result;
            // Prefix, size byte and tag byte, then the data. A size that runs past the end leaves
            // i above size, so the result is not valid.
            i += 3 + d[i + 1];
            continue;
        }
        // The two low bits give the data size, where 3 stands for 4 bytes. The bytes 0x75 0x08 are
        // type 1, tag 7 with one data byte: a report size of 8.
        const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + dataSize > size)
            return result;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < dataSize; ++k)
            value |= (std::uint32_t) d[i + 1 + k] << (8 * k);
        const int type = (prefix >> 2) & 3, tag = prefix >> 4;
        if (type == 1) // global
        {
            switch (tag)
            {
                case 7: globals.reportSize = value; break;
                case 8:
                    globals.reportId = value;
                    result.numbered = true;
                    break;
                case 9: globals.reportCount = value; break;
                case 10: stack.push_back (globals); break;
                case 11:
                    if (! stack.empty())
                    {
                        globals = stack.back();
                        stack.pop_back();
                    }
                    break;
                default: break;
            }
        }
        else if (type == 0 && (tag == 8 || tag == 9)) // main: Input, Output
        {
            auto& bits = tag == 8 ? inputBits : outputBits;
            // Widened first, as the product of two 32-bit values can need 64 bits. Padding counts
            // too, since the item's flags are not looked at.
            bits[globals.reportId] += (std::uint64_t) globals.reportSize * globals.reportCount;
        }
        i += 1 + dataSize;
    }
    const auto largest = [] (const std::map<std::uint32_t, std::uint64_t>& bits) {
        std::uint64_t most = 0;
        for (const auto& [id, n] : bits)
            most = std::max (most, n);
        // 8 bits times 63 fields make 504 bits, and (504 + 7) / 8 gives 63 bytes.
        return (std::size_t) ((most + 7) / 8);
    };
    result.input = largest (inputBits);
    result.output = largest (outputBits);
    result.valid = i == size;
    return result;
}

std::string amplifierReportProblem (const ReportSizes& sizes)
{
    const auto bytes = [] (std::size_t n) { return std::to_string (n) + (n == 1 ? " byte" : " bytes"); };
    // Tested first: after an early return the sizes are 0 and would wrongly read as missing
    // reports.
    if (! sizes.valid)
        return "its report descriptor cannot be read";
    if (sizes.numbered)
        return "its reports are numbered (the amplifier's are not)";
    if (sizes.input != amplifierReportBytes)
        return sizes.input == 0 ? std::string ("it has no input report")
                                : "its input reports are " + bytes (sizes.input) + ", not 63";
    if (sizes.output != amplifierReportBytes)
        return sizes.output == 0 ? std::string ("it has no output report")
                                 : "its output reports are " + bytes (sizes.output) + ", not 63";
    return {};
}
} // namespace kr
