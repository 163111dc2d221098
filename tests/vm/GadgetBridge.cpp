// kredit_vm_bridge: the USB side of an amplifier in the kernel test. A USB HID gadget (on
// dummy_hcd) stands for the amplifier's USB interface; its reports are piped to krv-emulator over
// the virtual bus's socket, so the host side of the VM sees a USB amplifier through the kernel's
// own USB stack (usbhid, hidraw, usbfs). Not shipped.
//
//   kredit_vm_bridge hidg DEVICE SOCKET REPORT_BYTES
//       a configfs HID function (usb_f_hid): its /dev/hidgN, whose reports are REPORT_BYTES long
//   kredit_vm_bridge ffs FOLDER SOCKET READY_FILE
//       a FunctionFS function mounted at FOLDER, whose descriptors this program gives: a HID
//       interface with 63-byte reports and a string that no descriptor names (number 4 of the
//       device), answered only to a GET_DESCRIPTOR; READY_FILE is made once the gadget may be bound
//   kredit_vm_bridge send NODE ADDRESS
//       writes one output report holding the message ADDRESS (no arguments) to a hidraw node, as a
//       program that takes no lock would
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr std::size_t reportSize = 64; // the virtual bus's: report ID, then 63 bytes
constexpr std::size_t maxWaiting = 32; // reports for a host that does not read: the oldest go

int fail (const std::string& what)
{
    std::fprintf (stderr, "kredit_vm_bridge: %s: %s\n", what.c_str(), std::strerror (errno));
    return 1;
}

int connectEmulator (const std::string& path)
{
    const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy (a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (fd < 0 || ::connect (fd, (const sockaddr*) &a, sizeof a) != 0)
        return -1;
    char descriptor[64];
    if (::recv (fd, descriptor, sizeof descriptor, 0) != 32) // "KRVH", IDs, string 4: not needed here
        return -1;
    return fd;
}

/** Reports from the emulator on their way to the host, written by a thread of their own: a host
    that does not read (nobody holds the node open) must not stop the emulator's socket. */
class ToHost
{
public:
    ToHost (int deviceFd, std::size_t bytes) : fd (deviceFd), length (bytes) {}

    void push (const std::array<std::uint8_t, reportSize>& report)
    {
        const std::lock_guard<std::mutex> l (lock);
        if (waiting.size() >= maxWaiting)
            waiting.pop_front();
        waiting.push_back (report);
        more.notify_one();
    }

    void run()
    {
        for (;;)
        {
            std::array<std::uint8_t, reportSize> report;
            {
                std::unique_lock<std::mutex> l (lock);
                more.wait (l, [this] { return ! waiting.empty(); });
                report = waiting.front();
                waiting.pop_front();
            }
            // The report without its ID, cut (or padded) to the gadget's report length.
            std::vector<std::uint8_t> bytes (length, 0);
            std::memcpy (bytes.data(), report.data() + 1, std::min (length, reportSize - 1));
            ssize_t n;
            do
                n = ::write (fd, bytes.data(), bytes.size());
            while (n < 0 && errno == EINTR);
            // Not written (the gadget is unbound: unplugged): the report is lost, as on a bus.
        }
    }

private:
    int fd;
    std::size_t length;
    std::mutex lock;
    std::condition_variable more;
    std::deque<std::array<std::uint8_t, reportSize>> waiting;
};

/** Pipes reports both ways until the emulator's connection ends. `fromHost`: the descriptor the
    host's output reports arrive on; `toHost` writes the emulator's reports. */
int pipeReports (int fromHost, ToHost& toHost, int emulator)
{
    std::thread writer ([&toHost] { toHost.run(); });
    writer.detach();
    std::thread up ([fromHost, emulator] {
        std::uint8_t buffer[reportSize + 1];
        for (;;)
        {
            const ssize_t n = ::read (fromHost, buffer, sizeof buffer);
            if (n < 0 && errno != EINTR && errno != ESHUTDOWN && errno != EAGAIN)
                return;
            if (n <= 0)
                continue; // interrupted, or the gadget went away for a moment: the read waits again
            std::array<std::uint8_t, reportSize> report {};
            std::memcpy (report.data() + 1, buffer, std::min<std::size_t> ((std::size_t) n, reportSize - 1));
            ::send (emulator, report.data(), report.size(), MSG_NOSIGNAL);
        }
    });
    up.detach();
    for (;;)
    {
        std::array<std::uint8_t, reportSize> report {};
        const ssize_t n = ::recv (emulator, report.data(), report.size(), 0);
        if (n == 0 || (n < 0 && errno != EINTR))
            return 0;
        if (n == (ssize_t) reportSize)
            toHost.push (report);
    }
}

int runHidg (const std::string& device, const std::string& socket, std::size_t bytes)
{
    const int fd = ::open (device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fail ("cannot open " + device);
    const int emulator = connectEmulator (socket);
    if (emulator < 0)
        return fail ("cannot connect to " + socket);
    ToHost toHost (fd, bytes);
    return pipeReports (fd, toHost, emulator);
}

//==============================================================================
// FunctionFS: the interface's descriptors, its strings and its control requests are this
// program's, so that the device has a string that no descriptor names.

// 63-byte input and output reports of 8-bit fields in a vendor-defined collection.
const std::uint8_t reportDescriptor[] = { 0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01, 0x15, 0x00, 0x26, 0xff, 0x00,
                                          0x75, 0x08, 0x95, 0x3f, 0x09, 0x01, 0x81, 0x02, 0x95, 0x3f, 0x09, 0x01,
                                          0x91, 0x02, 0xc0 };

#pragma pack(push, 1)
struct HidDescriptor
{
    std::uint8_t bLength = 9, bDescriptorType = 0x21;
    std::uint16_t bcdHID = 0x0111;
    std::uint8_t bCountryCode = 0, bNumDescriptors = 1, bReportType = 0x22;
    std::uint16_t wReportLength = sizeof reportDescriptor;
};
struct SpeedDescriptors
{
    usb_interface_descriptor interface;
    HidDescriptor hid;
    usb_endpoint_descriptor_no_audio in, out;
};
struct Descriptors
{
    usb_functionfs_descs_head_v2 head;
    std::uint32_t fsCount, hsCount;
    SpeedDescriptors fs, hs;
};
#pragma pack(pop)

SpeedDescriptors speedDescriptors (std::uint8_t interval)
{
    SpeedDescriptors d {};
    d.interface = { USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 2, USB_CLASS_HID, 0, 0, 2 }; // iInterface: string 2
    const auto endpoint = [interval] (std::uint8_t address) {
        usb_endpoint_descriptor_no_audio e {};
        e.bLength = USB_DT_ENDPOINT_SIZE;
        e.bDescriptorType = USB_DT_ENDPOINT;
        e.bEndpointAddress = address;
        e.bmAttributes = USB_ENDPOINT_XFER_INT;
        e.wMaxPacketSize = 64;
        e.bInterval = interval;
        return e;
    };
    d.in = endpoint (1 | USB_DIR_IN);
    d.out = endpoint (2 | USB_DIR_OUT);
    return d;
}

bool writeAll (int fd, const void* data, std::size_t size) { return ::write (fd, data, size) == (ssize_t) size; }

bool describe (int ep0)
{
    Descriptors d {};
    d.head.magic = FUNCTIONFS_DESCRIPTORS_MAGIC_V2;
    d.head.length = sizeof d;
    d.head.flags = FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC;
    d.fsCount = d.hsCount = 4;
    d.fs = speedDescriptors (1); // every frame: 1 ms
    d.hs = speedDescriptors (4); // every 8th microframe: 1 ms
    if (! writeAll (ep0, &d, sizeof d))
        return false;
    // String 1 of the function becomes the device's string 4 (1 to 3 are the gadget's own) and is
    // named by no descriptor; string 2 is the interface's.
    const char strings[] = "AP-KRV400X\0KR interface";
    std::vector<std::uint8_t> s (sizeof (usb_functionfs_strings_head) + 2 + sizeof strings);
    usb_functionfs_strings_head head {};
    head.magic = FUNCTIONFS_STRINGS_MAGIC;
    head.length = (std::uint32_t) s.size();
    head.str_count = 2;
    head.lang_count = 1;
    std::memcpy (s.data(), &head, sizeof head);
    s[sizeof head] = 0x09; // en-US, 0x0409
    s[sizeof head + 1] = 0x04;
    std::memcpy (s.data() + sizeof head + 2, strings, sizeof strings);
    return writeAll (ep0, s.data(), s.size());
}

/** Answers the control requests for the interface: the report descriptor, and a SET_IDLE or
    SET_REPORT acknowledged; anything else stalled. */
void answerSetup (int ep0, const usb_ctrlrequest& r)
{
    const bool in = (r.bRequestType & USB_DIR_IN) != 0;
    if (in && r.bRequest == USB_REQ_GET_DESCRIPTOR && (r.wValue >> 8) == 0x22)
    {
        writeAll (ep0, reportDescriptor, std::min<std::size_t> (sizeof reportDescriptor, r.wLength));
        return;
    }
    std::uint8_t buffer[256];
    if (! in && (r.bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS)
    {
        // SET_IDLE (0x0a), SET_REPORT (0x09): taken (a read of the data stage, or of nothing).
        const ssize_t n [[maybe_unused]] = ::read (ep0, buffer, std::min<std::size_t> (sizeof buffer, r.wLength));
        return;
    }
    // A stall: the other direction than the request's.
    if (in)
    {
        const ssize_t n [[maybe_unused]] = ::read (ep0, buffer, 0);
    }
    else
    {
        const ssize_t n [[maybe_unused]] = ::write (ep0, buffer, 0);
    }
}

int runFfs (const std::string& folder, const std::string& socket, const std::string& readyFile)
{
    const int ep0 = ::open ((folder + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (ep0 < 0)
        return fail ("cannot open " + folder + "/ep0");
    if (! describe (ep0))
        return fail ("FunctionFS took not the descriptors");
    const int emulator = connectEmulator (socket);
    if (emulator < 0)
        return fail ("cannot connect to " + socket);
    const int in = ::open ((folder + "/ep1").c_str(), O_RDWR | O_CLOEXEC);
    const int out = ::open ((folder + "/ep2").c_str(), O_RDWR | O_CLOEXEC);
    if (in < 0 || out < 0)
        return fail ("cannot open the endpoints of " + folder);
    std::fclose (std::fopen (readyFile.c_str(), "w"));

    std::thread control ([ep0] {
        for (;;)
        {
            usb_functionfs_event events[4];
            const ssize_t n = ::read (ep0, events, sizeof events);
            if (n < 0 && errno != EINTR)
                return;
            for (ssize_t k = 0; n > 0 && k < n / (ssize_t) sizeof events[0]; ++k)
                if (events[k].type == FUNCTIONFS_SETUP)
                    answerSetup (ep0, events[k].u.setup);
        }
    });
    control.detach();
    ToHost toHost (in, reportSize - 1);
    return pipeReports (out, toHost, emulator);
}

//==============================================================================
int sendReport (const std::string& node, const std::string& address)
{
    // The message: the address padded to four bytes, then the empty type tags ",".
    std::vector<std::uint8_t> message (address.begin(), address.end());
    message.resize ((address.size() / 4 + 1) * 4, 0);
    message.insert (message.end(), { ',', 0, 0, 0 });
    std::array<std::uint8_t, reportSize> report {};
    report[1] = (std::uint8_t) message.size();
    std::memcpy (report.data() + 2, message.data(), std::min (message.size(), reportSize - 2));
    const int fd = ::open (node.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ! writeAll (fd, report.data(), report.size()))
        return fail ("cannot write to " + node);
    ::close (fd);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> a (argv + 1, argv + argc);
    if (a.size() == 4 && a[0] == "hidg")
        return runHidg (a[1], a[2], (std::size_t) std::stoul (a[3]));
    if (a.size() == 4 && a[0] == "ffs")
        return runFfs (a[1], a[2], a[3]);
    if (a.size() == 3 && a[0] == "send")
        return sendReport (a[1], a[2]);
    std::fprintf (stderr, "usage: kredit_vm_bridge hidg DEVICE SOCKET REPORT_BYTES | ffs FOLDER SOCKET READY_FILE | "
                          "send NODE ADDRESS\n");
    return 2;
}
