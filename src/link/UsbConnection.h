#pragma once
// The USB transport: its thread ("USB connection") finds the amplifier among the HID
// devices, opens it, greets it with "/info", writes the packets that the message hub
// places in the output slot and posts every acceptable input packet to the hub as a
// MyMessage.
//
// The thread never polls in a loop: while the device is open it blocks in poll(2) on
// the device and on a wake-up event that wake() signals; while searching, and while
// the device is held closed, it sleeps 200 ms at a time, which wake() cuts short; told to
// hold (open nothing), it sleeps until woken.
#include "link/HidBus.h"
#include "link/MyMessage.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kr
{
/** Which of the amplifiers present the transport opens. */
struct TransportTarget
{
    /** The device path of the one to open; empty: the first amplifier the enumeration finds. */
    std::string path;
    /** Open nothing, not even look, until a target without `hold` is set. */
    bool hold = false;
};

class UsbConnection : public juce::Thread, private juce::Thread::Listener
{
public:
    using Target = TransportTarget;

    /** Starts the thread. `bus` null means makeDefaultHidBus(); `slotFreed` becomes onSlotFreed. */
    UsbConnection (juce::MessageListener& recipient, std::unique_ptr<HidBus> bus = nullptr,
                   std::function<void()> slotFreed = {}, Target target = {});
    /** Sets deviceState to -1 and stops the thread, waiting up to 4000 ms; closes the device. */
    ~UsbConnection() override;

    //==== the output slot: one packet at a time, filled by the hub, written by the thread
    /** Places a packet (at most maxPacketSize bytes are written; a longer one is dropped) in the
        output slot and wakes the thread; false while the slot still holds one. Any thread. */
    bool offer (const void* packet, int length);
    /** The slot holds a packet the thread has not dealt with yet (written it, or given up). */
    bool slotBusy() const { return outPending.load (std::memory_order_acquire); }

    //==== the device: where the thread stands with it, and what it is told
    /** The amplifier is open (and was greeted with "/info" when a search found it). */
    bool isOpen() const { return deviceState.load() == 1; }
    /** The amplifier found next is greeted with "/info" (a search is asked for). */
    bool willGreet() const { return announce.load(); }
    /** Looking for the amplifier: none is open, and the one found is greeted. */
    bool isSearching() const { return ! isOpen() && willGreet(); }
    /** Lets go of the device once what the slot holds is written, and holds it closed: an
        amplifier present is not greeted until a search is asked for. */
    void drop();
    /** Lets go of the device and searches: the amplifier found is greeted with "/info". */
    void searchAgain();
    /** How many times a device was opened; a device-gone notice names the opening it is about. */
    unsigned opening() const { return openCount.load(); }
    /** The device opened last hung up (unplugged); true before the device-gone notice is posted,
        false again when a device is opened, also by the look that follows a drop: read it as the
        failure is handled, not after the link has let go of the device. */
    bool wasUnplugged() const { return unplugged.load(); }
    /** Whether the amplifier was greeted ("/info") and the answer is still to come, which the
        hub takes with the next "/info" (the transport thread says so as it writes the greeting). */
    bool takeGreeting() { return greeted.exchange (false); }

    /** Wakes the thread at once (the target or the state changed). */
    void wake();

    /** Takes effect at the next search (a device already open stays open); wakes the thread. */
    void setTarget (const Target& target);
    /** The target set and a search asked for at once: the device is let go, and the amplifier
        found is greeted once (a target set and then a search could greet it twice, the thread
        waking in between). */
    void searchFor (const Target& target);
    Target getTarget() const;
    /** The path of the device open now; empty while none is. */
    std::string openPath() const;

    /** Called on the transport thread right after the slot was freed (given at construction). */
    const std::function<void()> onSlotFreed;

    /** True while the last search found the amplifier (by the IDs the bus lists) but could
        not open it for lack of permission. A MyMessage of accessDeniedKind is posted when
        this becomes true. */
    bool isAccessDenied() const { return accessDenied.load(); }

    /** The input checks of one 64-byte report: when byte 2 is "/" and the length L in byte 1
        is below 63, the L packet bytes are copied to offset 4 of `block` (68 bytes, the rest
        left as it is). When L is also a non-zero multiple of 4 the block is to be posted: the
        result is then the size to post, 4 + L (the packet and nothing after it); else 0. */
    static std::size_t takeInputPacket (const std::uint8_t* report, std::uint8_t* block);

    /** The amplifier's USB IDs: 0x1209/0x4B52 unless KRSERIES_USB_ID="vvvv:pppp" (hexadecimal) says otherwise. */
    static std::uint16_t amplifierVendorId, amplifierProductId;
    /** The device is the amplifier: its vendor and product IDs are the amplifier's, its string 4
        begins with "AP" and its reports are the amplifier's (else it is said once why not). */
    static bool isAmplifier (HidDevice& device);

    /** Parses "vvvv:pppp" (1 to 4 hexadecimal digits each); false, and nothing changed, if malformed. */
    static bool parseUsbId (const char* text, std::uint16_t& vendorId, std::uint16_t& productId);

    static constexpr int searchIntervalMs = 200;
    static constexpr int writeTimeoutMs = 200;
    static constexpr int writeAttempts = 5;
    static constexpr int stopTimeoutMs = 4000;
    /** Longest wait of an open, idle device: a deviceState set without wake() is seen within it. */
    static constexpr int idleWaitMs = 500;

private:
    void run() override;
    void exitSignalSent() override { wake(); }

    /** The first device with the amplifier's IDs whose string 4 begins with "AP" (at the target's
        path when it names one, unless `anyAmplifier`), or null. Unless `anyAmplifier` (a look
        whether it is still there) the device's lock is taken; one that another program of the
        project holds is left alone. */
    std::unique_ptr<HidDevice> findDevice (bool anyAmplifier);
    /** Closes a held device and searches; 1 when the amplifier was opened, else -1. */
    int openDevice (bool anyAmplifier);
    void closeDevice();
    /** Reads one input report without blocking and posts its packet if acceptable. True if a report was read. */
    bool readReport();
    /** Writes outputReport, up to 5 attempts of 200 ms each. */
    bool writeReport();
    /** Puts a packet into outputReport and writes it; packets of 63 bytes or more are not written. */
    void writePacket (const std::uint8_t* packet, int length);
    /** Blocks until wake(), the timeout, or (if `withDevice`) the device has something to read. */
    void waitForEvents (int timeoutMs, bool withDevice);
    void setAccessDenied (bool denied);
    /** `holder`: who holds the amplifier found (DeviceLock.h); empty when none does. */
    void setInUse (const std::string& holder);
    /** The open device hung up: nothing more is read from it, and the hub is told at once. */
    void markGone();

    /** Send "/info" after the next successful open. */
    std::atomic<bool> announce { true };
    /** -1: closed, the thread searches; 1: open. Set to -1 to make the thread drop the device. */
    std::atomic<int> deviceState { -1 };
    /** The output slot: offer fills outBuffer and outLength, then sets outPending; the thread
        clears outPending once it has dealt with the packet. */
    std::atomic<bool> outPending { false };
    std::uint8_t outBuffer[hidReportSize] {};
    int outLength = 0;
    std::atomic<unsigned> openCount { 0 };
    std::atomic<bool> unplugged { false };
    std::atomic<bool> greeted { false };
    std::atomic<bool> accessDenied { false };

    juce::MessageListener& recipient;
    std::unique_ptr<HidBus> bus;
    std::unique_ptr<HidDevice> device;
    mutable std::mutex targetLock; // target and devicePath: written here and by the message thread
    Target target;
    std::string devicePath;
    bool deviceGone = false; // unplugged while open: nothing more to read, writes fail
    std::string inUseBy;     // the holder last said to the hub (transport thread only)
    short deviceEvents = 0;  // the device's poll events of the last wait
    int wakeFd = -1;

    std::uint8_t inputReport[hidReportSize] {};
    std::uint8_t outputReport[hidReportSize] {};
    juce::MemoryBlock packetBlock;

    JUCE_DECLARE_NON_COPYABLE (UsbConnection)
};
} // namespace kr
