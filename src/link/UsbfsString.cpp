/*
 * Fetches a string descriptor from a USB device through its Linux usbfs node and returns it as
 * UTF-8. deviceNode builds the node's path from the bus and device numbers in the device's
 * directory. askString opens that node, asks for the languages and then for the string in the
 * first of them, and hands the bytes to decodeStringDescriptor. Failures come back as an empty
 * string, from askString with an errno value as well.
 */
#include "link/UsbfsString.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kr::usbfs
{
namespace
{
constexpr int controlTimeoutMs = 1000;
constexpr unsigned char stringDescriptorType = 3;

// A missing file and text that is not a number both give -1, which deviceNode's range check turns
// away.
int readNumber (const std::string& file)
{
    std::ifstream in (file);
    int value = -1;
    in >> value;
    return in ? value : -1;
}

/** GET_DESCRIPTOR (string, `index`, `language`) into `buffer`; the bytes received, or -1. */
int getStringDescriptor (int fd, int index, int language, unsigned char* buffer, int size)
{
    usbdevfs_ctrltransfer request {};
    request.bRequestType = 0x80; // device to host, standard, device
    request.bRequest = 6;        // GET_DESCRIPTOR
    // Type in the high byte, index in the low one: string 4 is asked for as 0x0304.
    request.wValue = (unsigned short) ((stringDescriptorType << 8) | (index & 0xff));
    request.wIndex = (unsigned short) language;
    request.wLength = (unsigned short) size;
    request.timeout = controlTimeoutMs;
    request.data = buffer;
    return ::ioctl (fd, USBDEVFS_CONTROL, &request);
}

// Expects a code point that is no surrogate, which the caller sees to. For example, 0xe9 becomes
// the two bytes 0xc3 0xa9.
void appendUtf8 (std::string& out, unsigned code)
{
    if (code < 0x80)
        out += (char) code;
    else if (code < 0x800)
    {
        out += (char) (0xc0 | (code >> 6));
        out += (char) (0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        out += (char) (0xe0 | (code >> 12));
        out += (char) (0x80 | ((code >> 6) & 0x3f));
        out += (char) (0x80 | (code & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (code >> 18));
        out += (char) (0x80 | ((code >> 12) & 0x3f));
        out += (char) (0x80 | ((code >> 6) & 0x3f));
        out += (char) (0x80 | (code & 0x3f));
    }
}
} // namespace

std::string deviceNode (const std::string& usbDeviceDir)
{
    const int bus = readNumber (usbDeviceDir + "/busnum"), device = readNumber (usbDeviceDir + "/devnum");
    // Keeps both numbers to the three digits of the path: bus 1, device 5 is /dev/bus/usb/001/005.
    if (bus < 1 || bus > 999 || device < 1 || device > 999)
        return {};
    char node[32];
    std::snprintf (node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, device);
    return node;
}

std::string decodeStringDescriptor (const unsigned char* data, int size)
{
    // Byte 0 is the length the descriptor claims, header included; one that claims more than was
    // received is refused.
    if (size < 2 || data[1] != stringDescriptorType || data[0] > size || data[0] < 2)
        return {};
    std::string text;
    // An odd length loses its last byte, half a UTF-16 unit: 7 becomes 6, which leaves two units.
    const int end = data[0] & ~1;
    for (int i = 2; i + 1 < end; i += 2)
    {
        unsigned unit = (unsigned) data[i] | ((unsigned) data[i + 1] << 8);
        if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < end)
        {
            const unsigned low = (unsigned) data[i + 2] | ((unsigned) data[i + 3] << 8);
            if (low >= 0xdc00 && low < 0xe000)
            {
                // The pair 0xd83d 0xde00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600. The extra step
                // skips the low half.
                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
        }
        if (unit == 0 || (unit >= 0xd800 && unit < 0xe000))
            unit = '?'; // a NUL or a lone surrogate: not text
        appendUtf8 (text, unit);
    }
    return text;
}

std::string askString (const std::string& node, int index, int& error)
{
    error = 0;
    // usbfs refuses control transfers on a node opened only for reading.
    const int fd = ::open (node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        error = errno;
        return {};
    }
    // The descriptor's length is a single byte, so none is longer than this.
    unsigned char buffer[255];
    std::string text;
    // String 0 lists the languages; the first is asked for.
    int got = getStringDescriptor (fd, 0, 0, buffer, sizeof buffer);
    // Two header bytes and at least one language of two bytes.
    if (got >= 4 && buffer[1] == stringDescriptorType)
    {
        const int language = buffer[2] | (buffer[3] << 8);
        got = getStringDescriptor (fd, index, language, buffer, sizeof buffer);
        if (got >= 2)
            text = decodeStringDescriptor (buffer, got);
    }
    // errno is taken before close can change it. A reply without usable text, even a well-formed
    // descriptor with no characters, is reported as EPROTO.
    if (got < 0)
        error = errno;
    else if (text.empty())
        error = EPROTO;
    ::close (fd);
    return text;
}
} // namespace kr::usbfs
