#include "link/Connection.h"

#include "link/OscCom.h"
#include "model/Nodes.h"
#include "model/Tables.h"

namespace kr
{
namespace
{
const juce::String& printableAscii()
{
    static const juce::String characters = [] {
        juce::String s;
        for (char c = 0x20; c < 0x7f; ++c)
            s += juce::String::charToString ((juce::juce_wchar) c);
        return s;
    }();
    return characters;
}
} // namespace

juce::String lockCodeCharacters() { return printableAscii(); }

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

juce::String withoutControlCharacters (const juce::String& text)
{
    // C0 controls, DEL and the C1 controls (which terminals take as escape sequences too).
    const auto isControl = [] (juce::juce_wchar c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); };
    bool any = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        any = any || isControl (*p);
    if (! any)
        return text;
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        out += isControl (*p) ? (juce::juce_wchar) '?' : *p;
    return out;
}

Connection::Connection (OscCom& h, LinkView& v) : hub (h), view (v) {}

Connection::~Connection() { stopTimer(); }

bool Connection::deviceOpen() const { return hub.transport().deviceState > 0; }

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
    // one question at a time, answered for the amplifier identified last.
    if (asking)
        return;
    asking = true;
    const bool accepted = view.askConnect();
    asking = false;
    if (accepted)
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
    if (hub.linkActive)
        setOfflineState (true);
    // The amplifier may have gone while the question was up.
    if (! deviceOpen())
        return;
    hub.online = 1;
    setOnlineState();
}

void Connection::setOnlineState()
{
    if (! offline || ! deviceOpen())
        return;
    hub.goOnline();
    if (deviceOpen())
        hub.online = 1;
    offline = false;
    view.showOnline (modelIndex);
}

void Connection::setOfflineState (bool keepDevice)
{
    const bool wasOnline = ! offline;
    if (wasOnline)
    {
        hub.goOffline (keepDevice);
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

void Connection::search() { hub.forceSearch(); }

void Connection::renameAmp (const juce::String& newName)
{
    if (offline)
        return;
    // A name longer than a message carries is cut, and shown as cut when the timer fires.
    ampName = fitTextArgument ("/ampname", 0, newName);
    hub.sendAmpName (ampName);
    startTimer (100); // the window keeps working meanwhile
}

void Connection::timerCallback()
{
    stopTimer();
    if (deviceOpen())
        identifyAmp (ampName, modelIndex);
    else
    {
        hub.online = 0;
        hub.transport().deviceState = -1;
        hub.transport().announce = true;
        hub.transport().wake();
    }
}

void Connection::recallPreset (int selectedSlot, const juce::String& slotName)
{
    if (offline || selectedSlot < 0 || selectedSlot > 19)
        return;
    hub.sendPresetCommand ("/preset/load", selectedSlot + 1, 0, slotName);
}

bool Connection::storePreset (int selectedSlot, const juce::String& presetName)
{
    if (offline)
        return false;
    if (selectedSlot < 1 || selectedSlot > 19)
    {
        view.showWarning ("Save Preset to Amp...", "INIT_DATA is read-only!");
        return false;
    }
    const int mode = hub.tree().ampmode->mode->index;
    // A name longer than a message carries is stored cut; the preset name field shows it so.
    const auto name = fitTextArgument ("/preset/save", 2, presetName);
    if (name != presetName)
        view.setSlotName (0, name);
    if (! hub.sendPresetCommand ("/preset/save", selectedSlot + 1, mode, name))
    {
        view.showWarning ("Save Preset to Amp...", "The preset could not be sent to the amplifier.");
        return false;
    }
    return true;
}

bool Connection::sendLockCommand (const juce::String& code, bool lock)
{
    // A code is four bytes on the wire, one per character: printable ASCII only.
    if (offline || code.length() != 4 || ! code.containsOnly (printableAscii()))
        return false;
    return hub.sendIntCommand (lock ? "/lock" : "/unlock", packLockCode (code));
}
} // namespace kr
