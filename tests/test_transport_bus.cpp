// The HID buses under the USB transport: the virtual bus against in-process virtual
// devices, the amplifier ID setting, and string 4 of USB devices from sysfs.
#include <gtest/gtest.h>

#include "link/HidapiBus.h"
#include "link/ReportDescriptor.h"
#include "link/UsbfsString.h"
#include "link/UsbConnection.h"
#include "link/VirtualHidBus.h"
#include "support/VirtualDevice.h"
#include "support/ScopedEnv.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kr;
using namespace kr::test;

namespace
{
void touch (const std::string& path, const std::string& content = {})
{
    std::ofstream (path, std::ios::binary) << content;
}

/** A socket file that nobody listens on. */
void makeDeadSocket (const std::string& path)
{
    const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strcpy (a.sun_path, path.c_str());
    ASSERT_EQ (::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof a), 0);
    ::close (fd);
}

std::vector<std::string> paths (const std::vector<HidDeviceInfo>& list)
{
    std::vector<std::string> p;
    for (auto& i : list)
        p.push_back (i.path);
    return p;
}

} // namespace

TEST (VirtualHidBus, ListsSocketFilesInByteOrderOfTheirNames)
{
    TempDir dir;
    for (const char* name : { "b.sock", "a.sock", "B.sock", "\xc3\xa4.sock", "notes.txt", "c.sock.bak" })
        touch (dir.path() + "/" + name);

    const auto d = dir.path() + "/";
    EXPECT_EQ (paths (VirtualHidBus (dir.path()).enumerate()),
               (std::vector<std::string> { d + "B.sock", d + "a.sock", d + "b.sock", d + "\xc3\xa4.sock" }));
    EXPECT_TRUE (VirtualHidBus (dir.path() + "/missing").enumerate().empty());
}

TEST (VirtualHidBus, DirectoryFollowsTheEnvironment)
{
    {
        ScopedEnv a ("KRSERIES_VHID_DIR", "/x/vhid"), b ("XDG_RUNTIME_DIR", "/run/user/7");
        EXPECT_EQ (vhid::directory(), "/x/vhid");
    }
    {
        ScopedEnv a ("KRSERIES_VHID_DIR", nullptr), b ("XDG_RUNTIME_DIR", "/run/user/7");
        EXPECT_EQ (vhid::directory(), "/run/user/7/krseries-vhid");
    }
    {
        ScopedEnv a ("KRSERIES_VHID_DIR", ""), b ("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ (vhid::directory(), "/tmp/krseries-vhid-" + std::to_string (getuid()));
    }
}

TEST (VirtualHidBus, OpensOnlyListenersThatSendAValidDescriptor)
{
    TempDir dir;
    VirtualDevice good (dir.path(), "good", { 0xABCD, 0x1234, "AP-0123456789abcdefghijklmnop" });
    VirtualDevice::Options badMagic;
    badMagic.firstDatagram = std::vector<std::uint8_t> (32, 'X');
    VirtualDevice bad (dir.path(), "badmagic", badMagic);
    VirtualDevice::Options shortDescriptor;
    auto d = vhid::makeDescriptor (0x1209, 0x4B52, "AP");
    shortDescriptor.firstDatagram = std::vector<std::uint8_t> (d.begin(), d.end() - 1);
    VirtualDevice shortOne (dir.path(), "short", shortDescriptor);
    VirtualDevice::Options silentOptions;
    silentOptions.sendDescriptor = false;
    VirtualDevice silent (dir.path(), "silent", silentOptions);
    makeDeadSocket (dir.path() + "/dead.sock");
    touch (dir.path() + "/file.sock");

    VirtualHidBus bus (dir.path());
    std::map<std::string, std::unique_ptr<HidDevice>> opened;
    std::map<std::string, int> errors;
    for (const auto& info : bus.enumerate())
    {
        int error = 0;
        const auto name = std::filesystem::path (info.path).stem().string();
        if (auto device = bus.open (info, error))
            opened[name] = std::move (device);
        else
            errors[name] = error;
    }

    ASSERT_EQ (opened.size(), 1u);
    auto& device = *opened.at ("good");
    EXPECT_EQ (device.vendorId(), 0xABCD);
    EXPECT_EQ (device.productId(), 0x1234);
    EXPECT_EQ (device.string4(), "AP-0123456789abcdefghijk"); // 24 bytes at most
    EXPECT_EQ (errors.size(), 5u);
    EXPECT_EQ (errors.at ("dead"), ECONNREFUSED);
    EXPECT_EQ (errors.at ("silent"), ETIMEDOUT);
    EXPECT_EQ (errors.at ("badmagic"), EPROTO);
    EXPECT_EQ (errors.at ("short"), EPROTO);
}

TEST (VirtualHidBus, ExchangesReportsAndNoticesUnplugging)
{
    TempDir dir;
    VirtualDevice amp (dir.path(), "amp");
    VirtualHidBus bus (dir.path());
    int error = 0;
    auto device = bus.open (bus.enumerate().at (0), error);
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (device->pollFd() >= 0);

    std::uint8_t out[64] = { 0, 8, '/', 'a', 'b', 'c', 0, 0, ',', 0, 0, 0 };
    ASSERT_EQ (device->write (out, 200), HidWriteResult::written);
    ASSERT_TRUE (amp.waitForReports (1, 2000));
    EXPECT_EQ (std::memcmp (amp.reports()[0].data(), out, 64), 0);

    std::uint8_t in[64];
    auto readSoon = [&] {
        for (int i = 0; i < 200; ++i)
        {
            const auto r = device->read (in);
            if (r != HidReadResult::none)
                return r;
            ::usleep (5000);
        }
        return HidReadResult::none;
    };
    EXPECT_EQ (device->read (in), HidReadResult::none);
    amp.sendRaw ("", 0);   // an empty datagram is not an unplug
    amp.sendRaw (out, 63); // nor is a datagram of another length a report
    amp.sendPacket ("/xyz\0\0\0\0,\0\0\0", 12);
    ASSERT_EQ (readSoon(), HidReadResult::report);
    EXPECT_EQ (in[1], 12);
    EXPECT_EQ (std::string (reinterpret_cast<char*> (in) + 2), "/xyz");

    amp.unplug();
    EXPECT_EQ (readSoon(), HidReadResult::gone);
    EXPECT_EQ (device->read (in), HidReadResult::gone);
    EXPECT_EQ (device->write (out, 200), HidWriteResult::gone);
}

TEST (UsbConnection, ParsesTheUsbIdSetting)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::uint16_t vendor, product;
    };
    const Case cases[] = {
        { "1209:4b52", true, 0x1209, 0x4B52 },
        { "04D8:F00D", true, 0x04D8, 0xF00D },
        { "1:2", true, 0x0001, 0x0002 },
        { "12345:1", false, 0, 0 },
        { "1209-4b52", false, 0, 0 },
        { "1209:", false, 0, 0 },
        { ":4b52", false, 0, 0 },
        { "1209:4b52x", false, 0, 0 },
        { "", false, 0, 0 },
        { nullptr, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        std::uint16_t v = 7, p = 9;
        EXPECT_EQ (UsbConnection::parseUsbId (c.text, v, p), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ (v, c.ok ? c.vendor : 7);
        EXPECT_EQ (p, c.ok ? c.product : 9);
    }
}

TEST (HidapiBus, String4ComesFromTheSysfsAttributeItsDescriptorIndexNames)
{
    // A USB device with one configuration (value 1) and two interfaces, the HID one
    // being interface 1, laid out as sysfs shows it.
    TempDir root;
    const auto usb = root.path() + "/usb1/1-2";
    const auto hidInterface = usb + "/1-2:1.1";
    const auto hid = hidInterface + "/0003:1209:4B52.0007";
    std::filesystem::create_directories (hid);
    std::filesystem::create_directories (usb + "/1-2:1.0");
    touch (usb + "/idVendor", "1209\n");
    touch (usb + "/manufacturer", "Maker\n");
    touch (usb + "/product", "Product\n");
    touch (usb + "/serial", "SN1\n");
    touch (usb + "/configuration", "APcfg\n");
    touch (usb + "/bConfigurationValue", "1\n");
    touch (usb + "/1-2:1.0/bInterfaceNumber", "00\n");
    touch (usb + "/1-2:1.0/interface", "Other\n");
    touch (hidInterface + "/bInterfaceNumber", "01\n");
    touch (hidInterface + "/interface", "AP-IF\n");

    struct Case
    {
        int iManufacturer, iProduct, iSerial, iConfiguration, iInterface0, iInterface1;
        const char* expected;
    };
    const Case cases[] = {
        { 1, 2, 3, 0, 0, 4, "AP-IF" },
        { 1, 2, 3, 0, 4, 5, "Other" },
        { 1, 2, 3, 4, 0, 0, "APcfg" },
        { 1, 4, 3, 0, 0, 0, "Product" },
        { 4, 2, 3, 0, 0, 0, "Maker" },
        { 0, 0, 4, 0, 0, 0, "SN1" },
        { 1, 2, 3, 0, 0, 0, "" },
    };
    for (const auto& c : cases)
    {
        std::string d (18, '\0');
        d[0] = 18;
        d[1] = 1;
        d[14] = (char) c.iManufacturer;
        d[15] = (char) c.iProduct;
        d[16] = (char) c.iSerial;
        const char config[] = { 9, 2, 9 + 9 + 9 + 9, 0, 2, 1, (char) c.iConfiguration, (char) 0x80, 50 };
        const char if0[] = { 9, 4, 0, 0, 1, 3, 0, 0, (char) c.iInterface0 };
        const char endpoint[] = { 7, 5, (char) 0x81, 3, 64, 0, 1 };
        const char if1[] = { 9, 4, 1, 0, 2, 3, 0, 0, (char) c.iInterface1 };
        d.append (config, 9).append (if0, 9).append (endpoint, 7).append (if1, 9);
        touch (usb + "/descriptors", d);
        bool named = false;
        EXPECT_EQ (hidraw::usbString (hid, 4, &named), c.expected) << c.expected;
        EXPECT_EQ (named, *c.expected != 0) << c.expected; // then the device itself is asked
    }

    EXPECT_EQ (hidraw::usbString (root.path() + "/not-usb/hid", 4), "");
}

// A device with the amplifier's IDs and string 4 is taken only with the amplifier's reports, 63
// bytes each way, unnumbered: one with 32-byte reports was opened and misread.
TEST (HidapiBus, OnlyReportsOfSixtyThreeBytesEachWayAreTheAmplifiers)
{
    // A vendor-defined collection: an input and an output report of 8-bit fields.
    const auto descriptor = [] (int inCount, int outCount, int reportId) {
        std::vector<std::uint8_t> d { 0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01 };
        if (reportId > 0)
            d.insert (d.end(), { 0x85, (std::uint8_t) reportId });
        d.insert (d.end(), { 0x15, 0x00, 0x26, 0xff, 0x00, 0x75, 0x08 });
        if (inCount > 0)
            d.insert (d.end(), { 0x95, (std::uint8_t) inCount, 0x09, 0x01, 0x81, 0x02 });
        if (outCount > 0)
            d.insert (d.end(), { 0x95, (std::uint8_t) outCount, 0x09, 0x01, 0x91, 0x02 });
        d.push_back (0xc0);
        return d;
    };
    struct Case
    {
        std::vector<std::uint8_t> bytes;
        const char* problem;
    };
    auto truncated = descriptor (63, 63, 0);
    truncated.resize (truncated.size() - 2); // in the middle of the Output item
    const Case cases[] = {
        { descriptor (63, 63, 0), "" },
        { descriptor (32, 32, 0), "its input reports are 32 bytes, not 63" },
        { descriptor (63, 32, 0), "its output reports are 32 bytes, not 63" },
        { descriptor (64, 64, 0), "its input reports are 64 bytes, not 63" },
        { descriptor (63, 0, 0), "it has no output report" },
        { descriptor (0, 63, 0), "it has no input report" },
        { descriptor (63, 63, 1), "its reports are numbered (the amplifier's are not)" },
        { truncated, "its report descriptor cannot be read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.problem);
        EXPECT_EQ (amplifierReportProblem (parseReportSizes (c.bytes.data(), c.bytes.size())), c.problem);
    }
    // Report sizes in bits add up over the fields of one report; Push and Pop keep the globals.
    const std::vector<std::uint8_t> split { 0x75, 0x08, 0x95, 0x20, 0x81, 0x02, 0xa4, 0x75, 0x01, 0x95, 0xf8,
                                            0x81, 0x02, 0xb4, 0x95, 0x3f, 0x91, 0x02 };
    const auto sizes = parseReportSizes (split.data(), split.size());
    EXPECT_EQ (sizes.input, 63u); // 32 bytes and 248 bits
    EXPECT_EQ (sizes.output, 63u);
}

TEST (HidapiBus, StringDescriptorsOfTheDeviceAreReadAsUtf8)
{
    const auto descriptor = [] (std::u16string text) {
        std::vector<unsigned char> d { (unsigned char) (2 + 2 * text.size()), 3 };
        for (char16_t c : text)
            d.insert (d.end(), { (unsigned char) (c & 0xff), (unsigned char) (c >> 8) });
        return d;
    };
    const auto decode = [] (const std::vector<unsigned char>& d) {
        return usbfs::decodeStringDescriptor (d.data(), (int) d.size());
    };
    EXPECT_EQ (decode (descriptor (u"AP-KRV400X")), "AP-KRV400X");
    EXPECT_EQ (decode (descriptor (u"B\u00fchne \U0001F50A")), "B\xc3\xbchne \xf0\x9f\x94\x8a");
    auto longer = descriptor (u"AP-KRV400X");
    longer[0] = 40; // says more than there is
    EXPECT_EQ (decode (longer), "");
    auto other = descriptor (u"AP");
    other[1] = 2; // not a string descriptor
    EXPECT_EQ (decode (other), "");
    auto lone = descriptor (u"AxP");
    lone[4] = 0x00;
    lone[5] = 0xd8; // a lone surrogate in place of the x
    EXPECT_EQ (decode (lone), "A?P");
}
