#pragma once
// Several amplifiers on one computer (a rack on one USB hub): which are present, who they are,
// and which one to open.
//
// What counts as an amplifier is the transport's match (UsbConnection::isAmplifier); who it is
// comes from its answer to "/info", the one message an amplifier that is not online is sent.
// The editor keeps the list up to date on a thread of its own (AmplifierScanner); kredit-cli
// looks once (findAmplifiers).
#include "link/HidBus.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kr
{
/** One amplifier present: where it hangs and, once it has answered "/info", who it is. */
struct AmplifierInfo
{
    std::string path;     // the device path of the bus
    std::string name;     // from "/info"
    std::string firmware; // the second text of "/info"
    int modelIndex = 3;   // no model until identified
    bool identified = false;

    bool operator== (const AmplifierInfo& o) const
    {
        return path == o.path && name == o.name && firmware == o.firmware && modelIndex == o.modelIndex
            && identified == o.identified;
    }
    bool operator!= (const AmplifierInfo& o) const { return ! (*this == o); }
};

/** Sends "/info" on the open `device` and waits up to `timeoutMs` for the answer (other reports
    are passed over); fills in who it is. False when no answer came. */
bool identifyAmplifier (HidDevice& device, AmplifierInfo& info, int timeoutMs);

/** An amplifier present that could not be looked at, and why. */
struct UnusableAmplifier
{
    std::string path;
    bool denied = false; // this user may not open it (it is not listed then)
    std::string heldBy;  // else: who holds it (DeviceLock.h); listed unidentified
};

/** The amplifiers present on `bus`, in the bus's order. `identify`: each is asked who it is on a
    connection of its own (an amplifier that does not answer within `timeoutMs` is listed
    unidentified; one that another program of the project holds is not asked, nor one this user
    may not open: `unusable`, when given, gets those). */
std::vector<AmplifierInfo> findAmplifiers (HidBus& bus, bool identify, int timeoutMs = 500,
                                           std::vector<UnusableAmplifier>* unusable = nullptr);

/** A device with the amplifier's IDs that could not be opened for lack of permission (the IDs
    come with the enumeration). */
bool deniedAmplifier (const HidDeviceInfo& device, int openError);

/** What the user is told when the amplifier is there but this user may not open it. */
const char* noPermissionText();

/** Where an amplifier hangs, for people: "USB 1-1.4" (its port) for a USB device, "virtual
    amp0.sock" for a virtual one, else its path. */
std::string amplifierLocation (const std::string& path);

/** The amplifier the editor opened last by the user's choice. */
struct RememberedAmplifier
{
    std::string name, path;
    bool empty() const { return name.empty() && path.empty(); }
};

/** Which of `present` to open (its index; -1 when none is present): the remembered amplifier,
    known by its name and path; else by its name (one amplifier of that name; of several, the
    path decides, else the first of them); else by its path; otherwise the first present. */
int chooseAmplifier (const std::vector<AmplifierInfo>& present, const RememberedAmplifier& remembered);

/** The amplifiers `selector` picks (kredit-cli --device), as indexes into `present`: a path
    (the selector contains "/"), else a name (several amplifiers may share it), else a position
    1..N in the list. Empty when it picks none. */
std::vector<std::size_t> selectAmplifiers (const std::vector<AmplifierInfo>& present, const std::string& selector);

/** Keeps the list of the amplifiers present up to date on a thread of its own ("amplifier
    list"): it enumerates the bus every scanIntervalMs (or when asked), opens each device it has
    not seen before to see whether it is an amplifier, and asks a new amplifier who it is.
    Identification blocks (the bus's open, the answer's time-out): it must not hold up the
    window or the link, hence the thread. Devices the caller reserves (the one its link holds)
    are never opened: they are listed with what was known of them. */
class AmplifierScanner : private juce::Thread, private juce::AsyncUpdater
{
public:
    static constexpr int scanIntervalMs = 500;
    static constexpr int identifyTimeoutMs = 500;
    /** How long an amplifier that did not answer "/info" is left before it is asked again. */
    static constexpr int retryMs = 5000;

    /** Starts the thread. `reserved` is called on the scanner's thread: the paths not to open. */
    AmplifierScanner (std::unique_ptr<HidBus> bus, std::function<std::vector<std::string>()> reserved);
    /** Stops the thread (waiting for an identification under way). */
    ~AmplifierScanner() override;

    /** Called on the message thread after the list changed, and after the first look. */
    std::function<void()> onChange;

    /** The amplifiers present, in the bus's order. */
    std::vector<AmplifierInfo> amplifiers() const;
    /** The first look at the bus is done. */
    bool hasLooked() const { return looked; }

    /** Looks at the bus now; `askAgain`: every amplifier not reserved is asked who it is again. */
    void rescan (bool askAgain);

private:
    struct Entry
    {
        std::string stamp; // the file behind the path: a new one is a new device
        bool amplifier = false;
        bool silent = false; // opened, but sent no descriptor in time: tried again after retryMs
        AmplifierInfo info;
        juce::uint32 askedAt = 0;
    };

    void run() override;
    void handleAsyncUpdate() override;
    /** One look at the bus; true when the list changed. */
    bool scan();

    std::unique_ptr<HidBus> bus;
    std::function<std::vector<std::string>()> reserved;
    std::map<std::string, Entry> known; // by path; scanner thread only
    mutable std::mutex listLock;
    std::vector<AmplifierInfo> list;
    std::atomic<bool> looked { false }, askAgainNext { false };

    JUCE_DECLARE_NON_COPYABLE (AmplifierScanner)
};
} // namespace kr
