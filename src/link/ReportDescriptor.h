#pragma once
// What a HID report descriptor says about the size of its reports: the amplifier's reports are
// 63 bytes each way (64 with the report ID byte 0 in front), unnumbered. A device with the
// amplifier's IDs and string 4 whose reports are of another size would be misread: its reports
// are checked before it is taken for the amplifier.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kr
{
struct ReportSizes
{
    /** Bytes of the input and the output report (without a report ID); the largest when the
        descriptor numbers several. 0: none. */
    std::size_t input = 0, output = 0;
    /** The descriptor gives its reports IDs. */
    bool numbered = false;
    /** The descriptor could be read to its end. */
    bool valid = false;
};

/** Reads the main and global items of a report descriptor (HID 1.11, 6.2.2). */
ReportSizes parseReportSizes (const std::uint8_t* descriptor, std::size_t size);

/** Why reports of these sizes are not the amplifier's (63 bytes each way, no report IDs);
    empty when they are. */
std::string amplifierReportProblem (const ReportSizes& sizes);
} // namespace kr
