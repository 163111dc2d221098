#include "link/HidapiBus.h"

#include "link/PrivateFolder.h"
#include "link/ReportDescriptor.h"
#include "link/UsbfsString.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kr
{
namespace fs = std::filesystem;

namespace hidraw
{
namespace
{
std::string readAttribute (const fs::path& file)
{
    std::ifstream in (file);
    std::string text;
    std::getline (in, text);
    return text;
}

bool readBytes (const fs::path& file, std::string& bytes)
{
    std::ifstream in (file, std::ios::binary);
    if (! in)
        return false;
    bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    return true;
}

/** The interface directory below `usbDevice` whose bInterfaceNumber is `number`. */
fs::path findInterface (const fs::path& usbDevice, int number)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator (usbDevice, ec))
    {
        const auto numberFile = entry.path() / "bInterfaceNumber";
        if (fs::exists (numberFile, ec))
        {
            const std::string text = readAttribute (numberFile);
            char* end = nullptr;
            const long value = std::strtol (text.c_str(), &end, 16);
            if (end != text.c_str() && value == number)
                return entry.path();
        }
    }
    return {};
}
} // namespace

std::string usbDeviceDir (const std::string& hidSysfsDir)
{
    std::error_code ec;
    for (fs::path p = hidSysfsDir; ! p.empty() && p != p.root_path(); p = p.parent_path())
        if (fs::exists (p / "descriptors", ec) && fs::exists (p / "idVendor", ec))
            return p.string();
    return {};
}

std::string usbString (const std::string& hidSysfsDir, int index, bool* named)
{
    if (named != nullptr)
        *named = false;
    if (index <= 0 || index > 255)
        return {};

    const fs::path usbDevice = usbDeviceDir (hidSysfsDir);
    std::string d;
    if (usbDevice.empty() || ! readBytes (usbDevice / "descriptors", d) || d.size() < 18 || d[1] != 1)
        return {};
    auto byte = [&d] (std::size_t i) { return static_cast<int> (static_cast<unsigned char> (d[i])); };
    const auto found = [named] (const fs::path& file) {
        if (named != nullptr)
            *named = true;
        return readAttribute (file);
    };

    // Device descriptor: iManufacturer, iProduct, iSerialNumber.
    if (byte (14) == index)
        return found (usbDevice / "manufacturer");
    if (byte (15) == index)
        return found (usbDevice / "product");
    if (byte (16) == index)
        return found (usbDevice / "serial");

    // Configuration descriptors follow; only the active configuration's strings are published.
    const std::string activeText = readAttribute (usbDevice / "bConfigurationValue");
    const int active = activeText.empty() ? -1 : std::atoi (activeText.c_str());
    int configuration = -1;
    for (std::size_t i = 18; i + 2 <= d.size();)
    {
        const std::size_t length = static_cast<std::size_t> (byte (i));
        if (length < 2 || i + length > d.size())
            break;
        const int type = byte (i + 1);
        if (type == 2 && length >= 9)
        {
            configuration = byte (i + 5);
            if (configuration == active && byte (i + 6) == index)
                return found (usbDevice / "configuration");
        }
        else if (type == 4 && length >= 9 && configuration == active && byte (i + 8) == index)
        {
            const fs::path interface = findInterface (usbDevice, byte (i + 2));
            if (! interface.empty())
                return found (interface / "interface");
        }
        i += length;
    }
    return {};
}
} // namespace hidraw

namespace
{
std::mutex hidapiLock; // hidapi's enumeration is not documented as thread-safe

class HidrawDevice final : public HidDevice
{
public:
    HidrawDevice (int deviceFd, std::string devicePath, const HidDeviceInfo& info)
        : fd (deviceFd), path (std::move (devicePath))
    {
        hidraw_devinfo devinfo {};
        if (::ioctl (fd, HIDIOCGRAWINFO, &devinfo) == 0)
        {
            vendor = static_cast<std::uint16_t> (devinfo.vendor);
            product = static_cast<std::uint16_t> (devinfo.product);
        }
        else
        {
            vendor = static_cast<std::uint16_t> (info.vendorId);
            product = static_cast<std::uint16_t> (info.productId);
        }
    }
    ~HidrawDevice() override { ::close (fd); }

    std::uint16_t vendorId() const override { return vendor; }
    std::uint16_t productId() const override { return product; }

    std::string string4() override
    {
        std::error_code ec;
        const auto node = fs::path ("/sys/class/hidraw") / fs::path (path).filename() / "device";
        const auto dir = fs::canonical (node, ec);
        if (ec)
            return {};
        bool named = false;
        auto text = hidraw::usbString (dir.string(), 4, &named);
        if (named)
            return text;
        // No descriptor names string 4: the device itself is asked for it.
        const auto usbNode = usbfs::deviceNode (hidraw::usbDeviceDir (dir.string()));
        if (usbNode.empty())
            return {};
        int error = 0;
        text = usbfs::askString (usbNode, 4, error);
        if (error == EACCES || error == EPERM)
            local::sayOnce ("cannot ask " + usbNode + " (the USB device of " + path + ") for its string 4: "
                            + std::strerror (error) + "; the udev rule 70-krseries.rules grants it");
        return text;
    }

    std::string reportProblem() override
    {
        int size = 0;
        hidraw_report_descriptor descriptor {};
        if (::ioctl (fd, HIDIOCGRDESCSIZE, &size) != 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE)
            return path + ": its report descriptor cannot be read";
        descriptor.size = (__u32) size;
        if (::ioctl (fd, HIDIOCGRDESC, &descriptor) != 0)
            return path + ": its report descriptor cannot be read";
        const auto why = amplifierReportProblem (parseReportSizes (descriptor.value, descriptor.size));
        return why.empty() ? why : path + ": " + why;
    }

    int lockFd() const override { return fd; }

    int pollFd() const override { return fd; }

    HidReadResult read (std::uint8_t* report) override
    {
        std::uint8_t buffer[hidReportSize + 1];
        const ssize_t n = ::read (fd, buffer, sizeof buffer);
        if (n > 0)
        {
            // A report shorter than its length byte says (a device whose reports are not the
            // amplifier's) is not taken: the rest of its packet never arrived.
            if (n < (ssize_t) buffer[0] + 1)
                return HidReadResult::none;
            // No numbered reports: the read holds the report alone; byte 0 is its ID, 0.
            const auto size = std::min<std::size_t> (static_cast<std::size_t> (n), hidReportSize - 1);
            report[0] = 0;
            std::memcpy (report + 1, buffer, size);
            std::memset (report + 1 + size, 0, hidReportSize - 1 - size);
            return HidReadResult::report;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return HidReadResult::none;
        return HidReadResult::gone; // ENODEV/EIO after the device was unplugged
    }

    HidWriteResult write (const std::uint8_t* report, int timeoutMs) override
    {
        // hidraw's write takes the same form as hidapi's: byte 0 the report ID, which
        // the kernel strips for a device without numbered reports. The kernel bounds
        // the transfer itself; poll only waits for the node to take a write.
        pollfd p { fd, POLLOUT, 0 };
        if (::poll (&p, 1, timeoutMs) <= 0)
            return HidWriteResult::timedOut;
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return HidWriteResult::gone;
        const ssize_t n = ::write (fd, report, hidReportSize);
        if (n > 0)
            return HidWriteResult::written;
        if (n < 0 && (errno == ENODEV || errno == ENXIO || errno == ESHUTDOWN || errno == EBADF))
            return HidWriteResult::gone;
        return HidWriteResult::timedOut;
    }

private:
    int fd;
    std::string path;
    std::uint16_t vendor = 0, product = 0;
};
} // namespace

HidapiBus::HidapiBus()
{
    static std::once_flag once;
    std::call_once (once, [] { hid_init(); });
}

std::vector<HidDeviceInfo> HidapiBus::enumerate()
{
    std::vector<HidDeviceInfo> list;
    std::set<std::string> seen;
    std::lock_guard<std::mutex> lock (hidapiLock);
    hid_device_info* all = hid_enumerate (0, 0);
    // hidapi lists a node once per top-level collection; the transport wants it once.
    for (const hid_device_info* d = all; d != nullptr; d = d->next)
        if (d->path != nullptr && seen.insert (d->path).second)
            list.push_back ({ d->path, d->vendor_id, d->product_id });
    hid_free_enumeration (all);
    return list;
}

std::unique_ptr<HidDevice> HidapiBus::open (const HidDeviceInfo& info, int& error)
{
    const int fd = ::open (info.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = errno;
        return nullptr;
    }
    return std::make_unique<HidrawDevice> (fd, info.path, info);
}
} // namespace kr
