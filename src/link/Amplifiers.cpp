#include "link/Amplifiers.h"

#include "link/Connection.h"
#include "link/DeviceLock.h"
#include "link/MyMessage.h"
#include "link/UsbConnection.h"
#include "model/Tables.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <poll.h>
#include <sys/stat.h>

namespace kr
{
namespace
{
// "/info" with no arguments, as the transport greets an amplifier.
constexpr std::uint8_t infoMessage[12] = { '/', 'i', 'n', 'f', 'o', 0, 0, 0, ',', 0, 0, 0 };

/** The "/info" answer in an input report, if it is one. */
bool readInfoAnswer (const std::uint8_t* report, AmplifierInfo& info)
{
    std::uint8_t block[MyMessage::blockSize] {};
    if (! UsbConnection::takeInputPacket (report, block))
        return false;
    try
    {
        const auto* bytes = reinterpret_cast<const char*> (block + MyMessage::packetOffset);
        osc::ReceivedPacket packet (bytes, (osc::osc_bundle_element_size_t) report[1]);
        if (! packet.IsMessage())
            return false;
        osc::ReceivedMessage message (packet);
        if (std::strcmp (message.AddressPattern(), "/info") != 0 || message.ArgumentCount() != 3)
            return false;
        const char* name = nullptr;
        const char* firmware = nullptr;
        osc::int32 model = 0;
        auto args = message.ArgumentStream();
        args >> name >> firmware >> model >> osc::EndMessage;
        info.name = amplifierText (name).toStdString();
        info.firmware = amplifierText (firmware).toStdString();
        info.modelIndex = amplifierModel ((int) model);
        info.identified = true;
        return true;
    }
    catch (const osc::Exception&)
    {
        return false;
    }
}

bool knownNotAmplifier (const HidDeviceInfo& d)
{
    return d.vendorId >= 0
        && (d.vendorId != UsbConnection::amplifierVendorId || d.productId != UsbConnection::amplifierProductId);
}

/** The file behind a device path: a device unplugged and plugged in again at the same path is a
    new file. */
std::string fileStamp (const std::string& path)
{
    struct stat st = {};
    if (::stat (path.c_str(), &st) != 0)
        return {};
    return std::to_string ((unsigned long long) st.st_dev) + ":" + std::to_string ((unsigned long long) st.st_ino) + ":"
        + std::to_string ((long long) st.st_ctim.tv_sec) + "." + std::to_string ((long long) st.st_ctim.tv_nsec);
}

bool allDigits (const std::string& s)
{
    return ! s.empty() && s.size() < 9 && std::all_of (s.begin(), s.end(), [] (char c) { return c >= '0' && c <= '9'; });
}

std::string canonical (const std::string& path)
{
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical (path, ec);
    return ec ? path : p.string();
}
} // namespace

bool identifyAmplifier (HidDevice& device, AmplifierInfo& info, int timeoutMs)
{
    std::uint8_t report[hidReportSize] {};
    report[1] = sizeof infoMessage;
    std::memcpy (report + 2, infoMessage, sizeof infoMessage);
    if (device.write (report, UsbConnection::writeTimeoutMs) != HidWriteResult::written)
        return false;

    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds (timeoutMs);
    for (;;)
    {
        switch (device.read (report))
        {
            case HidReadResult::report:
                if (readInfoAnswer (report, info))
                    return true;
                continue; // another report (a meter of someone else's connection): passed over
            case HidReadResult::gone: return false;
            case HidReadResult::none: break;
        }
        const auto left = duration_cast<milliseconds> (end - steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p { device.pollFd(), POLLIN, 0 };
        if (::poll (&p, 1, (int) left) < 0 && errno != EINTR)
            return false;
    }
}

const char* noPermissionText()
{
    return "The amplifier is connected, but this user may not open it. Its udev rule 70-krseries.rules gives "
           "access (the kredit package installs it; otherwise see the README). With the rule in place, unplug "
           "and plug in the amplifier, or run \"sudo udevadm trigger\".";
}

bool deniedAmplifier (const HidDeviceInfo& d, int error)
{
    return (error == EACCES || error == EPERM) && d.vendorId == UsbConnection::amplifierVendorId
        && d.productId == UsbConnection::amplifierProductId;
}

std::vector<AmplifierInfo> findAmplifiers (HidBus& bus, bool identify, int timeoutMs,
                                           std::vector<UnusableAmplifier>* unusable)
{
    std::vector<AmplifierInfo> found;
    for (const auto& d : bus.enumerate())
    {
        if (knownNotAmplifier (d))
            continue;
        int error = 0;
        auto device = bus.open (d, error);
        if (device == nullptr && deniedAmplifier (d, error) && unusable != nullptr)
            unusable->push_back ({ d.path, true, {} });
        if (device == nullptr || ! UsbConnection::isAmplifier (*device))
            continue;
        AmplifierInfo info;
        info.path = d.path;
        if (identify)
        {
            // A look: shared with other looks, never while another program holds the amplifier.
            std::string holder;
            if (lockDevice (*device, false, &holder) == DeviceLockResult::taken)
                identifyAmplifier (*device, info, timeoutMs);
            else if (unusable != nullptr)
                unusable->push_back ({ d.path, false, holder });
        }
        found.push_back (std::move (info));
    }
    return found;
}

std::string amplifierLocation (const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path p (path);
    if (path.rfind ("/dev/hidraw", 0) == 0)
    {
        // The USB device a hidraw node belongs to is named after its port: "1-1.4".
        std::error_code ec;
        const auto dir = fs::canonical (fs::path ("/sys/class/hidraw") / p.filename() / "device", ec);
        for (fs::path d = dir; ! ec && ! d.empty() && d != d.root_path(); d = d.parent_path())
            if (fs::exists (d / "busnum", ec) && fs::exists (d / "devpath", ec))
                return "USB " + d.filename().string();
        return path;
    }
    if (p.extension() == ".sock")
        return "virtual " + p.filename().string();
    return path;
}

int chooseAmplifier (const std::vector<AmplifierInfo>& present, const RememberedAmplifier& remembered)
{
    if (present.empty())
        return -1;
    if (remembered.empty())
        return 0;
    int byName = -1, byPath = -1;
    for (std::size_t i = 0; i < present.size(); ++i)
    {
        const auto& a = present[i];
        const bool name = a.identified && ! remembered.name.empty() && a.name == remembered.name;
        const bool path = ! remembered.path.empty() && a.path == remembered.path;
        if (name && path)
            return (int) i;
        if (name && byName < 0)
            byName = (int) i;
        if (path && byPath < 0)
            byPath = (int) i;
    }
    if (byName >= 0)
        return byName;
    if (byPath >= 0)
        return byPath;
    return 0;
}

std::vector<std::size_t> selectAmplifiers (const std::vector<AmplifierInfo>& present, const std::string& selector)
{
    std::vector<std::size_t> picked;
    if (selector.find ('/') != std::string::npos)
    {
        const auto wanted = canonical (selector);
        for (std::size_t i = 0; i < present.size(); ++i)
            if (present[i].path == selector || canonical (present[i].path) == wanted)
                picked.push_back (i);
        return picked;
    }
    for (std::size_t i = 0; i < present.size(); ++i)
        if (present[i].identified && present[i].name == selector)
            picked.push_back (i);
    if (picked.empty() && allDigits (selector))
        if (const long n = std::atol (selector.c_str()); n >= 1 && (std::size_t) n <= present.size())
            picked.push_back ((std::size_t) n - 1);
    return picked;
}

//==============================================================================
AmplifierScanner::AmplifierScanner (std::unique_ptr<HidBus> b, std::function<std::vector<std::string>()> r)
    : juce::Thread ("amplifier list"), bus (std::move (b)), reserved (std::move (r))
{
    startThread();
}

AmplifierScanner::~AmplifierScanner()
{
    signalThreadShouldExit();
    notify();
    stopThread (4000);
    cancelPendingUpdate();
}

std::vector<AmplifierInfo> AmplifierScanner::amplifiers() const
{
    const std::lock_guard<std::mutex> l (listLock);
    return list;
}

void AmplifierScanner::rescan (bool askAgain)
{
    if (askAgain)
        askAgainNext = true;
    notify();
}

void AmplifierScanner::handleAsyncUpdate()
{
    if (onChange)
        onChange();
}

void AmplifierScanner::run()
{
    while (! threadShouldExit())
    {
        const bool changed = scan();
        if (! looked.exchange (true) || changed)
            triggerAsyncUpdate();
        wait (scanIntervalMs); // or until rescan()
    }
}

bool AmplifierScanner::scan()
{
    const auto devices = bus->enumerate();
    const auto keep = reserved ? reserved() : std::vector<std::string>();
    const bool askAgain = askAgainNext.exchange (false);
    const auto now = juce::Time::getMillisecondCounter();

    std::map<std::string, Entry> next;
    std::vector<AmplifierInfo> present;
    for (const auto& d : devices)
    {
        if (threadShouldExit())
            return false;
        if (knownNotAmplifier (d))
            continue;
        const auto stamp = fileStamp (d.path);
        Entry e;
        bool seen = false;
        if (auto it = known.find (d.path); it != known.end() && it->second.stamp == stamp)
        {
            e = it->second;
            seen = true;
        }
        e.stamp = stamp;
        e.info.path = d.path;

        if (std::find (keep.begin(), keep.end(), d.path) != keep.end())
        {
            e.amplifier = true; // the link holds it, so it is one; not opened here
            // Nor asked the moment the link lets it go: the link knows who it is (the rack shows
            // that), and it may have parted because the amplifier was switched off. A look asked
            // for (rescan (true)) or the retry time asks it.
            e.askedAt = now;
        }
        else if (const bool due = now - e.askedAt >= (juce::uint32) retryMs;
                 ! seen || (e.silent && due) || (e.amplifier && (askAgain || (! e.info.identified && due))))
        {
            e.askedAt = now;
            e.silent = false;
            int error = 0;
            auto device = bus->open (d, error);
            if (device == nullptr)
            {
                // Not openable now (nobody listens, no permission, no descriptor): looked at again
                // at the next scan; a device that stays silent is not waited for every time.
                if (error == ETIMEDOUT)
                {
                    e.silent = true;
                    next[d.path] = e;
                }
                continue;
            }
            e.amplifier = UsbConnection::isAmplifier (*device);
            // Another program of the project holds it: not asked now (the retry time asks again).
            if (e.amplifier && lockDevice (*device, false) == DeviceLockResult::taken)
            {
                AmplifierInfo info;
                info.path = d.path;
                if (identifyAmplifier (*device, info, identifyTimeoutMs) || ! e.info.identified)
                    e.info = info;
            }
        }
        next[d.path] = e;
        if (e.amplifier)
            present.push_back (e.info);
    }
    known.swap (next);

    const std::lock_guard<std::mutex> l (listLock);
    if (present == list)
        return false;
    list = std::move (present);
    return true;
}
} // namespace kr
