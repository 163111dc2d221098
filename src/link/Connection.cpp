#include "link/Connection.h"

#include "link/Packets.h"
#include "model/ShownText.h"
#include "model/Tables.h"

namespace kr
{
int packLockCode (const juce::String& code)
{
    const char* bytes = code.toRawUTF8();
    juce::uint32 value = 0;
    for (int k = 0; k < 4 && bytes[k] != 0; ++k)
        value |= (juce::uint32) (juce::int32) (signed char) bytes[k] << (8 * k);
    return (int) value;
}

namespace
{
/** The bytes up to the NUL (at most `maxBytes`) as UTF-8 when they are valid UTF-8, else with
    every byte above 127 as "?". */
juce::String textOfBytes (const char* text, std::size_t maxBytes)
{
    if (text == nullptr)
        return {};
    const auto length = strnlen (text, maxBytes);
    // juce::String reads invalid UTF-8 beyond its buffer: check first.
    if (juce::CharPointer_UTF8::isValidString (text, (int) length))
        return juce::String::fromUTF8 (text, (int) length);
    std::string ascii (text, length);
    for (auto& c : ascii)
        if ((unsigned char) c > 127)
            c = '?';
    return juce::String (ascii);
}
} // namespace

juce::String unpackLockCode (int value)
{
    char text[5] = {};
    for (int k = 0; k < 4; ++k)
        text[k] = (char) (((juce::uint32) value >> (8 * k)) & 0xff);
    // As it is: the code is typed back to unlock, and its field shows only stars.
    return textOfBytes (text, 4);
}

juce::String amplifierText (const char* text, std::size_t maxBytes)
{
    return withoutControlCharacters (textOfBytes (text, maxBytes));
}

Connection::Connection (Link& l, LinkView& v) : link (l), view (v) {}

Connection::~Connection() { stopTimer(); }

bool Connection::deviceOpen() const { return link.deviceOpen(); }

//==============================================================================
void Connection::handleInfo (const juce::String& name, int index, bool asked)
{
    // Online, an "/info" the link did not ask for answers another program on the same device
    // (every process that opens a hidraw node reads every report) or repeats itself: it changes
    // nothing and asks nothing, and the amplifier the editor is online with stays. The answer to
    // a greeting (a search was asked for, the amplifier found again) is taken as ever.
    if (! offline && ! asked)
        return;
    identifyAmp (name, amplifierModel (index));
    // The question's box runs a loop of its own, in which the amplifier may be found again:
    // one question at a time.
    if (asking)
        return;
    asking = true;
    const auto askedPath = link.devicePath();
    const auto askedName = ampName;
    const int askedModel = modelIndex;
    const bool accepted = view.askConnect();
    asking = false;
    if (! accepted)
        return;
    // Meanwhile the amplifier asked about may have gone, and another one come in its place: the
    // answer was about that one, and nothing is connected to another.
    if (! deviceOpen() || link.devicePath() != askedPath || ampName != askedName || modelIndex != askedModel)
    {
        const auto who = askedName + (askedModel != noModel ? " (" + juce::String (modelNames[askedModel]) + ")" : juce::String());
        view.showWarning ("USB connection error!", who + " went away while the question was up: the editor did not connect to it.");
        if (deviceOpen())
            search(); // whichever amplifier is there now is greeted, and asked about
        return;
    }
    connectAccepted();
}

void Connection::identifyAmp (const juce::String& name, int index)
{
    modelIndex = validModelIndex (index);
    ampName = name;
    view.showIdentity (ampName, modelIndex, deviceOpen());
}

void Connection::connectAccepted()
{
    // Reconnecting while a link exists: part first, but keep the device open so
    // that the new connection can start at once.
    if (link.isActive())
        setOfflineState (true);
    // The amplifier may have gone while the question was up.
    if (! deviceOpen())
        return;
    setOnlineState();
}

void Connection::setOnlineState()
{
    if (! offline || ! deviceOpen())
        return;
    link.goOnline();
    offline = false;
    view.showOnline (modelIndex);
}

void Connection::setOfflineState (bool keepDevice)
{
    const bool wasOnline = ! offline;
    if (wasOnline)
    {
        link.goOffline (keepDevice);
        offline = true;
    }
    view.showOffline (wasOnline);
}

void Connection::showOfflineText()
{
    view.showOfflineText (deviceOpen());
}

//==============================================================================
void Connection::slotNameReceived (int slot, const juce::String& name)
{
    if (slot >= 1 && slot <= 20)
        view.setSlotName (slot, name);
}

void Connection::presetLoaded (const juce::String& name) { view.presetLoaded (name); }

void Connection::presetSaved (int slot, const juce::String& name)
{
    if (slot != 0)
        slotNameReceived (slot, name);
    view.presetSaved (slot, name);
}

void Connection::lockStateReceived (int code)
{
    view.showLockState (code != 0 ? unpackLockCode (code) : juce::String());
}

void Connection::ampNameReceived (const juce::String& name)
{
    if (! offline)
        view.showAmpName (name);
}

//==============================================================================
void Connection::connectPressed()
{
    if (! offline)
        setOfflineState();
    else
        search();
}

void Connection::search() { link.search(); }

void Connection::renameAmp (const juce::String& newName)
{
    if (offline || newName.isEmpty()) // an amplifier is never left without a name
        return;
    // A name longer than a message carries is cut, and shown as cut when the timer fires.
    ampName = fitTextArgument ("/ampname", 0, newName);
    link.send (buildPacket ("/ampname", [this] (auto& s) { s << ampName.toRawUTF8(); }));
    startTimer (100); // the window keeps working meanwhile
}

void Connection::timerCallback()
{
    stopTimer();
    if (deviceOpen())
        identifyAmp (ampName, modelIndex);
    else
        link.search();
}

void Connection::recallPreset (int selectedSlot, const juce::String& slotName)
{
    if (offline || selectedSlot < 0 || selectedSlot > 19)
        return;
    sendPresetCommand ("/preset/load", selectedSlot + 1, 0, slotName);
}

bool Connection::storePreset (int selectedSlot, const juce::String& presetName, int mode)
{
    if (offline)
        return false;
    if (selectedSlot < 1 || selectedSlot > 19)
    {
        view.showWarning ("Save Preset to Amp...", "INIT_DATA is read-only!");
        return false;
    }
    // A name longer than a message carries is stored cut; the preset name field shows it so.
    const auto name = fitTextArgument ("/preset/save", 2, presetName);
    if (name != presetName)
        view.setSlotName (0, name);
    if (! sendPresetCommand ("/preset/save", selectedSlot + 1, mode, name))
    {
        view.showWarning ("Save Preset to Amp...", "The preset could not be sent to the amplifier.");
        return false;
    }
    return true;
}

bool Connection::sendLockCommand (const juce::String& code, bool lock)
{
    // A code is four bytes on the wire, one per character: printable ASCII only.
    if (offline || code.length() != 4 || ! code.containsOnly (lockCodeCharacters()))
        return false;
    const int packed = packLockCode (code);
    return link.send (buildPacket (lock ? "/lock" : "/unlock", [packed] (auto& s) { s << (osc::int32) packed; }));
}

bool Connection::sendPresetCommand (const char* address, int a, int b, const juce::String& text)
{
    const auto fitted = fitTextArgument (address, 2, text);
    return link.send (buildPacket (address, [&] (auto& s) { s << (osc::int32) a << (osc::int32) b << fitted.toRawUTF8(); }));
}
} // namespace kr
