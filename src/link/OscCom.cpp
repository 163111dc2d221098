#include "link/OscCom.h"

#include "link/Amplifiers.h"
#include "link/MyMessage.h"
#include "model/Nodes.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kr
{
namespace
{

juce::int64 steadyMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

bool startsWith (const char* s, const char* prefix)
{
    return std::strncmp (s, prefix, std::strlen (prefix)) == 0;
}

std::string_view withoutSlash (std::string_view address)
{
    return (! address.empty() && address.front() == '/') ? address.substr (1) : address;
}

// oscpack 1.1.0 does not refuse a blob argument that runs past the end of the message (it
// builds the exception without throwing it) and then reads beyond the packet. No message of
// the amplifier carries a blob: a packet whose type tags name one is dropped unread.
bool hasBlobTypeTag (const char* bytes, std::size_t size)
{
    // The decoder takes the address to end with the first 4-byte group whose last byte is a
    // NUL (it looks at no other byte of the padding); the type tags follow.
    std::size_t tags = 3;
    while (tags < size && bytes[tags] != 0)
        tags += 4;
    ++tags;
    if (tags >= size || bytes[tags] != ',')
        return false;
    for (std::size_t i = tags + 1; i < size && bytes[i] != 0; ++i)
        if (bytes[i] == 'b')
            return true;
    return false;
}
} // namespace

PacketPtr buildPacket (const char* address, const std::function<void (osc::OutboundPacketStream&)>& write)
{
    auto packet = std::make_unique<OscPacket>();
    try
    {
        osc::OutboundPacketStream stream (packet->data.data(), OscPacket::capacity);
        stream << osc::BeginMessage (address);
        if (write)
            write (stream);
        stream << osc::EndMessage;
        packet->size = stream.Size();
    }
    catch (const osc::Exception&) // out of buffer memory
    {
        return nullptr;
    }
    if (packet->size > maxPacketSize) // it would not fit a report
        return nullptr;
    return packet;
}

juce::String fitTextArgument (const char* address, int intArguments, const juce::String& text)
{
    // The message: address, type tags (",", one per argument, NUL), the ints, then the text with
    // its NUL, each padded to four bytes.
    const auto padded = [] (std::size_t n) { return (n + 3) & ~std::size_t (3); };
    const auto fixed = padded (std::strlen (address) + 1) + padded ((std::size_t) intArguments + 3)
        + 4 * (std::size_t) intArguments;
    if (fixed + 4 > maxPacketSize)
        return {};
    const auto maxBytes = ((maxPacketSize - fixed) & ~std::size_t (3)) - 1;

    const char* utf8 = text.toRawUTF8();
    std::size_t length = std::strlen (utf8);
    if (length <= maxBytes)
        return text;
    length = maxBytes;
    while (length > 0 && ((unsigned char) utf8[length] & 0xc0) == 0x80)
        --length; // not inside a character
    return juce::String::fromUTF8 (utf8, (int) length);
}

//==============================================================================
OscCom::OscCom (LinkView& view, Croot& tree, Ciospeaker* speaker, std::unique_ptr<HidBus> bus, Clock c,
                UsbConnection::Target target)
    : juce::Thread ("OSC connection"),
      linkView (view),
      root (tree),
      speakerLoad (speaker),
      clock (c ? std::move (c) : Clock (steadyMillis)),
      conn (*this, view),
      meterRenewal ([this] { return now(); }, [this] { sendFloatCommand ("/meter", 10.0f); })
{
    usb = std::make_unique<UsbConnection> (
        *this, std::move (bus),
        [this] {
            slotFreed.signal();
            notify();
        },
        std::move (target));
    startThread();
}

OscCom::~OscCom()
{
    signalThreadShouldExit();
    notify();
    stopThread (1000);
    usb.reset();
    const juce::ScopedLock sl (queueLock);
    clearQueueLocked();
}

//==============================================================================
bool OscCom::sendPacket (PacketPtr packet)
{
    if (packet == nullptr || ! linkActive)
        return false;
    return enqueue (std::move (packet), true);
}

bool OscCom::enqueue (PacketPtr packet, bool coalesce)
{
    {
        const juce::ScopedLock sl (queueLock);
        const auto address = packet->address();
        if (coalesce && address != "/preset/name")
        {
            // A newer value takes the place of a waiting one, but never across a change of mode:
            // what goes before "/ampmode" and what after it is the speaker's safety (the HIGH
            // way's high-pass before a bi-amp mode, a lower one only after it). So a message
            // coalesces only with one after the last waiting "/ampmode", and "/ampmode" only
            // with the newest waiting message.
            const bool isMode = address == "/ampmode";
            for (int i = queueTail; i != queueHead;)
            {
                i = (i - 1) & (queueSlots - 1);
                auto& queued = outgoingQueue[(std::size_t) i];
                if (queued != nullptr && queued->address() == address
                    && ! (i == queueHead && awaitingReply))
                {
                    queued = std::move (packet);
                    return true;
                }
                if (isMode || (queued != nullptr && queued->address() == "/ampmode"))
                    break;
            }
        }
        const int nextTail = (queueTail + 1) & (queueSlots - 1);
        if (nextTail == queueHead)
            return false; // full: the new packet is refused
        outgoingQueue[(std::size_t) queueTail] = std::move (packet);
        queueTail = nextTail;
        ++appended;
    }
    notify();
    return true;
}

void OscCom::sendDirect (const char* address, int onlineValue)
{
    auto packet = buildPacket (address);
    if (packet == nullptr || onlineValue != 1)
        return;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        {
            const juce::ScopedLock sl (queueLock);
            // Only this lock's holder fills the slot: free now, it takes the packet.
            if (usb->isOpen() && ! usb->slotBusy())
            {
                if (trace)
                    trace ("->", packet->bytes(), packet->size);
                usb->offer (packet->bytes(), (int) packet->size);
                return;
            }
        }
        // The slot is busy: wait for the transport to free it (not a fixed sleep).
        waitForOutputSlot (10);
    }
}

void OscCom::acknowledge (std::string_view addressWithoutSlash)
{
    {
        const juce::ScopedLock sl (queueLock);
        if (queueHead == queueTail)
            return;
        auto& head = outgoingQueue[(std::size_t) queueHead];
        if (head == nullptr || withoutSlash (head->address()) != addressWithoutSlash)
            return;
        head.reset();
        awaitingReply = false;
        sendAttempts = 0;
        queueHead = (queueHead + 1) & (queueSlots - 1);
        ++retired;
    }
    notify();
    runAnsweredCallbacks();
}

void OscCom::whenAnswered (std::function<void()> callback)
{
    {
        const juce::ScopedLock sl (queueLock);
        if (retired < appended)
        {
            answeredCallbacks.emplace_back (appended, std::move (callback));
            return;
        }
    }
    callback();
}

void OscCom::runAnsweredCallbacks()
{
    std::uint64_t done;
    {
        const juce::ScopedLock sl (queueLock);
        done = retired;
    }
    // A callback may queue packets or part from the amplifier: the due ones are taken out first.
    std::vector<std::function<void()>> due;
    for (auto it = answeredCallbacks.begin(); it != answeredCallbacks.end();)
    {
        if (it->first <= done)
        {
            due.push_back (std::move (it->second));
            it = answeredCallbacks.erase (it);
        }
        else
            ++it;
    }
    for (auto& f : due)
        f();
}

void OscCom::acknowledgeIfAwaiting (const char* address)
{
    bool awaiting;
    {
        const juce::ScopedLock sl (queueLock);
        awaiting = awaitingReply;
    }
    if (awaiting)
        acknowledge (withoutSlash (address));
}

bool OscCom::waitForOutputSlot (int timeoutMs)
{
    // slotFreed may still be signalled for an earlier packet: the slot itself decides.
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds (timeoutMs);
    while (usb->slotBusy())
    {
        const auto left = duration_cast<milliseconds> (end - steady_clock::now()).count();
        if (left <= 0)
            return false;
        slotFreed.wait ((int) left);
    }
    return true;
}

bool OscCom::isIdle() const
{
    const juce::ScopedLock sl (queueLock);
    return queueHead == queueTail && ! awaitingReply;
}

int OscCom::queuedCount() const
{
    const juce::ScopedLock sl (queueLock);
    return (queueTail - queueHead) & (queueSlots - 1);
}

std::vector<std::string> OscCom::queuedAddresses() const
{
    const juce::ScopedLock sl (queueLock);
    std::vector<std::string> result;
    for (int i = queueHead; i != queueTail; i = (i + 1) & (queueSlots - 1))
        result.emplace_back (outgoingQueue[(std::size_t) i]->address());
    return result;
}

//==============================================================================
void OscCom::goOnline()
{
    if (! usb->isOpen())
        return;
    online = 1;
    sendDirect ("/online", online);
    linkActive = true;
    {
        const juce::ScopedLock sl (queueLock);
        sendAttempts = 0;
    }
    root.forEachParameterNode ([this] (const Cnode& node) {
        if (auto query = buildPacket (node.address.c_str()))
            enqueue (std::move (query), false);
    });
    whenAnswered ([this] { linkView.settingsReceived(); });
    for (osc::int32 slot = 1; slot <= 20; ++slot)
        sendPacket (buildPacket ("/preset/name", [slot] (auto& s) { s << slot << (osc::int32) 0 << "DUMMY"; }));
    sendFloatCommand ("/meter", 10.0f);
    meterRenewal.start();
}

void OscCom::goOffline (bool keepDevice)
{
    if (online == 1)
    {
        slotFreed.reset();
        sendDirect ("/offline", 1);
        // The transport writes what its slot holds before it drops the device: give it the
        // moment it needs to write "/offline" first.
        waitForOutputSlot (2 * UsbConnection::writeTimeoutMs);
        if (! keepDevice)
            usb->drop();
        online = 0;
        conn.showOfflineText();
    }
    linkActive = false;
    meterRenewal.stop();
    {
        const juce::ScopedLock sl (queueLock);
        clearQueueLocked();
    }
    answeredCallbacks.clear(); // the replies they waited for will not come
    meterCount = 0;
    linkView.setMeterLevels (0.0f, 0.0f, 0.0f, 0.0f);
    linkView.setLimitLeds (false, false, false, false);
    notify();
}

void OscCom::clearQueueLocked()
{
    for (auto& p : outgoingQueue)
        p.reset();
    retired = appended;
    queueHead = queueTail;
    awaitingReply = false;
    sendAttempts = 0;
}

void OscCom::forceSearch()
{
    online = 0;
    usb->searchAgain();
    notify();
}

void OscCom::searchFor (const std::string& path)
{
    online = 0;
    usb->searchFor ({ path, false });
    notify();
}

bool OscCom::sendAllValues()
{
    // Straight into this hub's queue: a process may hold several hubs (one per amplifier).
    bool all = true;
    root.forEachParameterNode ([this, &all] (Cnode& node) {
        auto* params = dynamic_cast<CparamNode*> (&node);
        all = params != nullptr && sendPacket (params->makePacket (node.address)) && all;
    });
    return all;
}

bool OscCom::sendFloatCommand (const char* address, float value)
{
    return sendPacket (buildPacket (address, [value] (auto& s) { s << value; }));
}

//==============================================================================
void OscCom::run()
{
    while (! threadShouldExit())
    {
        int waitMs = -1; // until something happens
        {
            const juce::ScopedLock sl (queueLock);
            if (queueHead != queueTail && online == 1 && usb->isOpen())
            {
                if (awaitingReply)
                {
                    const auto elapsed = now() - lastSendTime;
                    if (elapsed <= replyTimeoutMs)
                        waitMs = (int) (replyTimeoutMs - elapsed) + 1;
                }
                if (waitMs < 0)
                {
                    if (sendAttempts < maxTransmissions)
                    {
                        if (usb->slotBusy())
                        {
                            awaitingReply = false; // the freed slot wakes us
                        }
                        else
                        {
                            // Timed and traced before the transport can write it (and the
                            // amplifier answer): only this lock's holder fills the slot.
                            const auto& head = *outgoingQueue[(std::size_t) queueHead];
                            awaitingReply = true;
                            lastSendTime = now();
                            ++sendAttempts;
                            if (trace)
                                trace ("->", head.bytes(), head.size);
                            usb->offer (head.bytes(), (int) head.size);
                            waitMs = replyTimeoutMs + 1;
                        }
                    }
                    else
                    {
                        // four transmissions went unanswered
                        online = 0;
                        postMessage (new MyMessage (-1, {}));
                    }
                }
            }
        }
        wait (waitMs);
    }
}

//==============================================================================
void OscCom::handleMessage (const juce::Message& message)
{
    const auto* m = dynamic_cast<const MyMessage*> (&message);
    if (m == nullptr)
        return;
    if (m->messageKind == MyMessage::deviceGoneKind)
    {
        unsigned opening = 0;
        if (m->data.getSize() == sizeof opening)
            std::memcpy (&opening, m->data.getData(), sizeof opening);
        deviceGone (opening);
        return;
    }
    if (m->messageKind == MyMessage::inUseKind)
    {
        linkView.showInUse (m->data.toString());
        return;
    }
    if (m->data.getSize() == 0)
    {
        if (m->messageKind == MyMessage::linkFailureKind)
            linkFailed (partingWho() + (usb->wasUnplugged() ? " was unplugged." : " stopped answering."));
        else if (m->messageKind == MyMessage::accessDeniedKind)
            linkView.showWarning ("USB connection error!", noPermissionText());
        return;
    }
    if (m->data.getSize() <= 4)
        return;

    try
    {
        const auto* bytes = static_cast<const char*> (m->data.getData()) + 4;
        const auto size = (osc::osc_bundle_element_size_t) ((m->data.getSize() - 4) & ~std::size_t (3));
        if (hasBlobTypeTag (bytes, (std::size_t) size))
            return;
        osc::ReceivedPacket packet (bytes, size);
        if (! packet.IsMessage())
            return;
        osc::ReceivedMessage received (packet);
        if (trace)
            trace ("<-", bytes, (std::size_t) size);

        if (linkActive && ! dispatch (received))
            return;

        if (std::strcmp (received.AddressPattern(), "/info") == 0 && received.ArgumentCount() == 3)
        {
            const char* name = nullptr;
            const char* unused = nullptr;
            osc::int32 model = 0;
            auto args = received.ArgumentStream();
            args >> name >> unused >> model >> osc::EndMessage;
            conn.handleInfo (amplifierText (name), (int) model, usb->takeGreeting());
        }
    }
    catch (const osc::Exception&)
    {
        // undecodable, or arguments of the wrong number or type: dropped
    }
}

/** One kind of message of the amplifier's: an address begins with `prefix` (tested in the table's
    order); one with another number of arguments ends its handling, unanswered. */
struct OscCom::Route
{
    const char* prefix;
    osc::uint32 arguments;
    void (OscCom::*handle) (const char* address, osc::ReceivedMessageArgumentStream& args);
};

const OscCom::Route OscCom::routes[] = {
    { "/meter", 4, &OscCom::onMeter },
    { "/peaklimit", 4, &OscCom::onPeakLimit },
    { "/gain", 4, &OscCom::onGain },
    { "/preset", 3, &OscCom::onPreset },
    { "/lock", 1, &OscCom::onLock },
    { "/speaker", 1, &OscCom::onSpeaker },
    { "/ampname", 1, &OscCom::onAmpName },
    { "/power", 1, &OscCom::onPower },
};

bool OscCom::dispatch (const osc::ReceivedMessage& message)
{
    const char* address = message.AddressPattern();
    auto args = message.ArgumentStream();
    for (const auto& route : routes)
        if (startsWith (address, route.prefix))
        {
            if (message.ArgumentCount() != route.arguments)
                return false;
            (this->*route.handle) (address, args);
            return true;
        }

    // Anything else is a parameter node's message.
    if (Cnode* node = root.findNode (withoutSlash (address).data()))
    {
        // The echo of a value the user has changed again since (a newer message for the node
        // waits in the queue) would move the controls back for a moment: it retires its
        // packet and leaves the tree to the newer value's echo.
        if (! newerMessageQueued (address))
        {
            if (auto* values = dynamic_cast<CparamNode*> (node))
                receiveValues (*values, args);
            else
                node->receive (args);
        }
        acknowledgeIfAwaiting (address);
    }
    return true;
}

void OscCom::onMeter (const char* address, osc::ReceivedMessageArgumentStream& args)
{
    float v[4];
    args >> v[0] >> v[1] >> v[2] >> v[3] >> osc::EndMessage;
    linkView.setMeterLevels (v[0], v[1], v[2], v[3]);
    acknowledgeIfAwaiting (address);
    meterRenewal.meterReceived();
    // The stream was asked for ten seconds: renewed in time.
    if (++meterCount > 50)
    {
        sendFloatCommand ("/meter", 10.0f);
        meterRenewal.requested();
        meterCount = 0;
    }
}

void OscCom::onPeakLimit (const char*, osc::ReceivedMessageArgumentStream& args)
{
    osc::int32 v[4];
    args >> v[0] >> v[1] >> v[2] >> v[3] >> osc::EndMessage;
    linkView.setLimitLeds (v[0] > 0, v[1] > 0, v[2] > 0, v[3] > 0);
}

void OscCom::onGain (const char* address, osc::ReceivedMessageArgumentStream& args)
{
    float a, b;
    osc::int32 c, d;
    args >> a >> b >> c >> d >> osc::EndMessage;
    acknowledgeIfAwaiting (address);
}

void OscCom::onPreset (const char* address, osc::ReceivedMessageArgumentStream& args)
{
    osc::int32 a, b;
    const char* text = nullptr;
    args >> a >> b >> text >> osc::EndMessage;
    const auto name = amplifierText (text);
    const char* sub = address + 7;
    if (std::strcmp (sub, "/name") == 0)
        conn.slotNameReceived ((int) a, name);
    else if (std::strcmp (sub, "/load") == 0)
        conn.presetLoaded (name);
    else if (std::strcmp (sub, "/save") == 0)
        conn.presetSaved ((int) a, name);
    acknowledgeIfAwaiting (address);
}

void OscCom::onLock (const char* address, osc::ReceivedMessageArgumentStream& args)
{
    osc::int32 code;
    args >> code >> osc::EndMessage;
    conn.lockStateReceived ((int) code);
    acknowledgeIfAwaiting (address);
    acknowledgeIfAwaiting ("/unlock"); // a "/lock" reply also answers "/unlock"
}

void OscCom::onSpeaker (const char* address, osc::ReceivedMessageArgumentStream& args)
{
    if (speakerLoad != nullptr)
        receiveValues (*speakerLoad, args);
    acknowledgeIfAwaiting (address);
}

void OscCom::onAmpName (const char* address, osc::ReceivedMessageArgumentStream& args)
{
    const char* name = nullptr;
    args >> name >> osc::EndMessage;
    conn.ampNameReceived (amplifierText (name));
    acknowledgeIfAwaiting (address);
}

void OscCom::onPower (const char*, osc::ReceivedMessageArgumentStream& args)
{
    const char* state = nullptr;
    args >> state >> osc::EndMessage;
    if (std::strcmp (state, "OFF") == 0 && online == 1)
        linkFailed (partingWho() + " reported that it was switched off (\"/power OFF\").");
}

void OscCom::receiveValues (CparamNode& node, osc::ReceivedMessageArgumentStream& args)
{
    if (receiver != nullptr)
        receiver->receive (node, args);
    else
        node.receive (args);
}

bool OscCom::newerMessageQueued (const char* address) const
{
    const auto wanted = withoutSlash (address);
    const juce::ScopedLock sl (queueLock);
    for (int i = queueHead; i != queueTail; i = (i + 1) & (queueSlots - 1))
    {
        if (i == queueHead && awaitingReply)
            continue; // the message this may answer
        const auto& queued = outgoingQueue[(std::size_t) i];
        // Queries (the address alone) carry no value of the user's.
        if (queued != nullptr && queued->hasArguments() && withoutSlash (queued->address()) == wanted)
            return true;
    }
    return false;
}

void OscCom::deviceGone (unsigned opening)
{
    // A notice about a device that has since been dropped and another one opened is old news.
    if (opening != usb->opening() || ! usb->isOpen())
        return;
    if (linkActive)
    {
        linkFailed (partingWho() + " was unplugged."); // seen now, not at the next unanswered message
        return;
    }
    // Identified or held, not online: search again, and greet the amplifier when it is back.
    online = 0;
    usb->searchAgain();
    conn.showOfflineText();
}

std::vector<std::string> OscCom::unansweredValues() const
{
    std::vector<std::string> addresses;
    const juce::ScopedLock sl (queueLock);
    for (int i = queueHead; i != queueTail; i = (i + 1) & (queueSlots - 1))
    {
        const auto& queued = outgoingQueue[(std::size_t) i];
        // Queries and commands carry no setting; a parameter node's message carries its values.
        if (queued == nullptr || ! queued->hasArguments())
            continue;
        const std::string address (withoutSlash (queued->address()));
        if (dynamic_cast<CparamNode*> (root.findNode (address.c_str())) != nullptr
            && std::find (addresses.begin(), addresses.end(), "/" + address) == addresses.end())
            addresses.push_back ("/" + address);
    }
    return addresses;
}

juce::String OscCom::partingWho() const
{
    const auto name = conn.getAmpName().trim();
    return name.isNotEmpty() ? name : juce::String ("The amplifier");
}

void OscCom::linkFailed (const juce::String& reason)
{
    // Several ways may report one failure (the reply time-out, the device hanging up, "/power"),
    // also while the box of the first is still up: the link parts and warns once.
    if (! linkActive)
        return;
    // What was sent unanswered, or waits to go, is named before the queue goes with the link.
    if (const auto unconfirmed = unansweredValues(); ! unconfirmed.empty())
        linkView.valuesUnconfirmed (unconfirmed);
    conn.setOfflineState();
    linkView.showWarning ("USB connection error!", "Device will be disconnected" + (reason.isNotEmpty() ? "\n\n" + reason : juce::String()));
    usb->drop();
    conn.showOfflineText();
    online = 0;
}
} // namespace kr
