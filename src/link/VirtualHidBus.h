#pragma once
// Virtual HID devices: each one is a listening SOCK_SEQPACKET Unix-domain socket named
// "*.sock" in the virtual-device directory. Opening is connect(2); the device's first
// datagram on every connection is a 32-byte descriptor ("KRVH", vendor ID and product
// ID little endian, string number 4 in UTF-8, NUL padded); every later datagram in
// either direction is one 64-byte report. A peer that closes has been unplugged.
#include "link/HidBus.h"

#include <array>

namespace kr
{
namespace vhid
{
constexpr std::size_t descriptorSize = 32;
constexpr std::size_t string4Size = descriptorSize - 8;
constexpr int descriptorTimeoutMs = 200;

using Descriptor = std::array<std::uint8_t, descriptorSize>;

/** The directory of the virtual devices: $KRSERIES_VHID_DIR, else
    $XDG_RUNTIME_DIR/krseries-vhid, else /tmp/krseries-vhid-<uid>. */
std::string directory();

/** Creates `dir` with mode 0700 if it is missing. Returns false if it cannot be made. */
bool makeDirectory (const std::string& dir);

/** The descriptor a device sends; `string4` is cut to 24 bytes. */
Descriptor makeDescriptor (std::uint16_t vendorId, std::uint16_t productId, const std::string& string4);

/** Decodes a received descriptor; false unless it is 32 bytes with the magic "KRVH". */
bool parseDescriptor (const std::uint8_t* data, std::size_t size,
                      std::uint16_t& vendorId, std::uint16_t& productId, std::string& string4);
} // namespace vhid

class VirtualHidBus : public HidBus
{
public:
    /** The bus over `dir`; by default the directory of vhid::directory(), looked up at each enumeration. */
    explicit VirtualHidBus (std::string dir = {});

    /** The "*.sock" files of the directory, full paths, sorted by file name in byte order. */
    std::vector<HidDeviceInfo> enumerate() override;
    /** Connects and waits up to 200 ms for a valid descriptor. */
    std::unique_ptr<HidDevice> open (const HidDeviceInfo& info, int& error) override;

private:
    std::string fixedDir;
};
} // namespace kr
