#pragma once
// The message hub between the editor and the amplifier.
//
// Outgoing: producers hand finished packets to `sendPacket`; a ring of 512
// slots keeps them in order, a packet for an address already queued takes the
// queued one's place. The "OSC connection" thread hands the head packet to the
// transport and waits for the amplifier's reply (any message with the same
// address) before the next goes out; an unanswered packet is sent again after
// 500 ms, and after four unanswered transmissions the link has failed.
// The thread sleeps on an event: a queued packet, a reply, a freed output slot
// or a state change wakes it, so nothing waits on a polling interval.
//
// Incoming: the transport posts received packets to this listener; they are
// decoded and dispatched by address on the message thread, to the nodes of the
// hub's own tree (and "/speaker" to its speaker-load node).
#include <juce_events/juce_events.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <array>
#include <atomic>
#include <functional>

#include "link/Connection.h"
#include "link/HidBus.h"
#include "link/LinkView.h"
#include "link/MeterRenewal.h"
#include "link/Packets.h"
#include "link/UsbConnection.h"
#include "model/Packet.h"

namespace kr
{
class Croot;
class Ciospeaker;
class CparamNode;
class NodeReceiver;

class OscCom : public juce::Thread, public juce::MessageListener, public PacketSink, private Connection::Link
{
public:
    static constexpr int queueSlots = 512;
    static constexpr int replyTimeoutMs = 500;
    static constexpr int maxTransmissions = 4;

    /** Milliseconds of a monotonic clock; tests may drive their own. */
    using Clock = std::function<juce::int64()>;

    /** `tree`: the parameter tree the hub queries when it goes online, sends whole and
        dispatches received values to. `speaker`: the speaker-load node "/speaker" goes to; none
        when null (the message is still taken as a reply). Both outlive the hub. `target`: which
        amplifier the transport opens, from the start (see UsbConnection::Target). */
    OscCom (LinkView& view, Croot& tree, Ciospeaker* speaker,
            std::unique_ptr<HidBus> bus = makeDefaultHidBus(), Clock clock = {},
            UsbConnection::Target target = {});
    ~OscCom() override;

    /** Takes the packet; queues it (coalescing by address) while the link is active.
        Returns false when the packet was discarded (link inactive, queue full). */
    bool sendPacket (PacketPtr packet) override;

    /** Writes a message of the address alone straight into the transport's output slot
        when `onlineValue` is 1; no reply is awaited. */
    void sendDirect (const char* address, int onlineValue);

    /** A received address (without its leading "/") retires the head packet if it matches. */
    void acknowledge (std::string_view addressWithoutSlash);

    /** Blocks until the transport has dealt with the packet in its output slot (written it or
        given up), at most `timeoutMs`; true when the slot is free. Not on the hub's thread. */
    bool waitForOutputSlot (int timeoutMs);

    /** With an amplifier open: "/online", then every parameter node's query, the slot names and
        the meters. */
    void goOnline() override;
    /** `keepDevice`: leave the device open (used when reconnecting at once). */
    void goOffline (bool keepDevice = false) override;
    void forceSearch();
    /** As forceSearch, for the amplifier at `path` (empty: any), which is greeted once. */
    void searchFor (const std::string& path);
    /** Sends every parameter node of the tree through this hub; false when a packet was refused
        (link inactive, queue full). */
    bool sendAllValues();

    bool sendFloatCommand (const char* address, float value);

    void handleMessage (const juce::Message& message) override;
    void run() override;

    /** Runs `callback` (on the message thread) once every packet queued so far has had its reply;
        at once when none waits. Never, when the link parts first. Message thread only. */
    void whenAnswered (std::function<void()> callback);

    /** No packet queued or awaiting its reply. */
    bool isIdle() const;
    int queuedCount() const;
    /** The address of every queued packet, head first (for tests and diagnostics). */
    std::vector<std::string> queuedAddresses() const;

    /** Where the amplifier's values for the tree's nodes and the speaker load go (the tree's edit
        path, which tells whoever shows them); none: to the nodes alone. Message thread. */
    void setReceiver (NodeReceiver* r) { receiver = r; }

    UsbConnection& transport() { return *usb; }
    Connection& connection() { return conn; }
    LinkView& view() { return linkView; }
    Croot& tree() { return root; }
    Ciospeaker* speaker() const { return speakerLoad; }

    /** Sees every message sent (direction "->") and received ("<-"); set before use. */
    std::function<void (const char* direction, const char* data, std::size_t size)> trace;

    std::atomic<bool> linkActive { false };
    std::atomic<int> online { 0 };
    unsigned int meterCount = 0;

    /** Wakes the sending thread (after a clock change in tests, for example). */
    void wakeSender() { notify(); }

private:
    //==== what the connection needs of the link
    bool deviceOpen() const override { return usb->isOpen(); }
    std::string devicePath() const override { return usb->openPath(); }
    bool isActive() const override { return linkActive; }
    void search() override { forceSearch(); }
    bool send (PacketPtr packet) override { return sendPacket (std::move (packet)); }

    //==== the dispatch of the amplifier's messages, by address (see routes in the .cpp)
    struct Route;
    static const Route routes[];
    void onMeter (const char* address, osc::ReceivedMessageArgumentStream& args);
    void onPeakLimit (const char* address, osc::ReceivedMessageArgumentStream& args);
    void onGain (const char* address, osc::ReceivedMessageArgumentStream& args);
    void onPreset (const char* address, osc::ReceivedMessageArgumentStream& args);
    void onLock (const char* address, osc::ReceivedMessageArgumentStream& args);
    void onSpeaker (const char* address, osc::ReceivedMessageArgumentStream& args);
    void onAmpName (const char* address, osc::ReceivedMessageArgumentStream& args);
    void onPower (const char* address, osc::ReceivedMessageArgumentStream& args);

    bool enqueue (PacketPtr packet, bool coalesce);
    bool dispatch (const osc::ReceivedMessage& message);
    void receiveValues (CparamNode& node, osc::ReceivedMessageArgumentStream& args);
    /** A message for `address` with values waits in the queue, not yet sent. */
    bool newerMessageQueued (const char* address) const;
    void acknowledgeIfAwaiting (const char* address);
    /** `reason`: added to the warning when the cause is known. */
    /** The link parts with the warning "Device will be disconnected" and what happened, `reason`
        ("KR-DEMO was unplugged."). */
    void linkFailed (const juce::String& reason);
    /** The addresses of the parameter nodes whose messages are queued (the head's sent or not). */
    std::vector<std::string> unansweredValues() const;
    /** The amplifier's name, as the reasons start with it ("The amplifier" before it is known). */
    juce::String partingWho() const;
    void runAnsweredCallbacks();
    void deviceGone (unsigned opening);
    void clearQueueLocked();
    juce::int64 now() const { return clock(); }

    LinkView& linkView;
    Croot& root;
    NodeReceiver* receiver = nullptr;
    Ciospeaker* const speakerLoad;
    Clock clock;
    Connection conn;
    MeterRenewal meterRenewal;
    std::unique_ptr<UsbConnection> usb;

    juce::WaitableEvent slotFreed;
    juce::CriticalSection queueLock;
    std::array<PacketPtr, queueSlots> outgoingQueue;
    int queueHead = 0;
    int queueTail = 0;
    bool awaitingReply = false;
    // Packets appended to the queue and retired from it (answered, or dropped with the queue).
    std::uint64_t appended = 0, retired = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> answeredCallbacks;
    int sendAttempts = 0;
    juce::int64 lastSendTime = 0;

    JUCE_DECLARE_NON_COPYABLE (OscCom)
};

} // namespace kr
