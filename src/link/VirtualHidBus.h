#pragma once
// Virtual HID devices: each one is a listening SOCK_SEQPACKET Unix-domain socket named
// "*.sock" in the virtual-device directory. Opening is connect(2); the device's first
// datagram on every connection is a 32-byte descriptor ("KRVH", vendor ID and product
// ID little endian, string number 4 in UTF-8, NUL padded); every later datagram in
// either direction is one 64-byte report. A peer that closes has been unplugged. A device
// keeps a lock file beside its socket ("amp0.sock.lock"): the file on which the programs take
// their advisory lock, as they do on a hidraw node. By default each connection is a session of
// its own; a shared device (krv-emulator --shared) sends every report to every connection, as
// a hidraw node does to every process that opens it.
// A device served by another user's process is not opened, wherever its socket lies.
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

/** The directory of the virtual devices when it may be used, else an empty string (and the
    reason said once on standard error). $KRSERIES_VHID_DIR is the user's own choice and used as
    it is; the folder otherwise named after the user must be this user's private folder (see
    local::usePrivateFolder). `make`: a device about to be served makes it (mode 0700) when it is
    absent; a look for devices leaves an absent folder absent (there is nothing in it). */
std::string usableDirectory (bool make);

/** The descriptor a device sends; `string4` is cut to 24 bytes. */
Descriptor makeDescriptor (std::uint16_t vendorId, std::uint16_t productId, const std::string& string4);

/** Decodes a received descriptor; false unless it is 32 bytes with the magic "KRVH". */
bool parseDescriptor (const std::uint8_t* data, std::size_t size,
                      std::uint16_t& vendorId, std::uint16_t& productId, std::string& string4);
} // namespace vhid

class VirtualHidBus : public HidBus
{
public:
    /** The bus over `dir`; by default the directory of vhid::usableDirectory(), looked up at each
        enumeration. */
    explicit VirtualHidBus (std::string dir = {});

    /** The "*.sock" files of the directory, full paths, sorted by file name in byte order. */
    std::vector<HidDeviceInfo> enumerate() override;
    /** Connects, checks that the device runs as this user (EPERM otherwise) and waits up to
        200 ms for a valid descriptor. */
    std::unique_ptr<HidDevice> open (const HidDeviceInfo& info, int& error) override;

private:
    std::string fixedDir;
};
} // namespace kr
