#include "session/AmpSession.h"

#include "link/LinkView.h"
#include "link/OscCom.h"
#include "presets/PresetFile.h"

#include <algorithm>

namespace kr
{
namespace
{
/** The built-in default as every parameter node's step indexes. */
const EditPath::Snapshot& defaultSettings()
{
    static const EditPath::Snapshot settings = [] {
        Croot defaults;
        buildAddresses (defaults);
        readPresetText (defaults, INIT_DATA);
        return EditPath (defaults).snapshot();
    }();
    return settings;
}

/** A unit after a parameter's text, by its name. */
const char* unitOf (const std::string& param)
{
    if (param == "gain" || param == "mgain")
        return " dB";
    if (param == "freq")
        return " Hz";
    if (param == "del" || param == "att" || param == "rel" || param == "hold")
        return " ms";
    if (param == "thres")
        return " V";
    return "";
}

/** "Crossover Channel A gain -3.0 dB", "PEQ A band 3 PEAK 1k00 Hz +4.5 dB Q 1.41". */
juce::String describeValues (const CparamNode& node)
{
    auto text = EditHistory::stepNameOf (node);
    for (int i = 0; i < node.paramCount(); ++i)
    {
        const auto* param = node.param (i);
        text << (param->name == "qual" ? " Q " : " ") << juce::String (param->text()).trim() << unitOf (param->name);
    }
    return text;
}
} // namespace

/** What the link reports, handed to the session. */
class AmpSession::LinkReports : public LinkView
{
public:
    explicit LinkReports (AmpSession& s) : session (s) {}

    void showIdentity (const juce::String& ampName, int modelIndex, bool connectEnabled) override
    {
        auto next = session.state;
        next.identified = true;
        next.name = ampName;
        next.modelIndex = validModelIndex (modelIndex);
        next.deviceOpen = connectEnabled;
        if (next.online)
            session.onlineWith = ampName; // renamed
        session.setStatus (next);
    }
    void showOnline (int modelIndex) override
    {
        auto next = session.state;
        next.online = true;
        next.modelIndex = validModelIndex (modelIndex);
        session.onlineWith = next.name;
        session.settingsFrom.clear();
        session.wentOnline();
        session.setStatus (next);
    }
    void showOffline (bool) override
    {
        session.wentOffline();
        for (int slot = 1; slot <= 20; ++slot)
            setSlotName (slot, {});
        auto next = session.state;
        next.online = false;
        session.setStatus (next);
    }
    void showOfflineText (bool connectEnabled) override
    {
        auto next = session.state;
        next.identified = false;
        next.deviceOpen = connectEnabled;
        session.setStatus (next);
    }
    void setSlotName (int slot, const juce::String& slotName) override
    {
        if (slot >= 1 && slot <= 20)
            session.slots[(std::size_t) slot] = slotName;
        session.slotListeners.call ([&] (SlotListener& l) { l.slotNamed (slot, slotName); });
    }
    void showLockState (const juce::String& code) override
    {
        session.lockedWith = code;
        session.statusListeners.call ([&] (StatusListener& l) { l.lockReported (code); });
    }
    void showAmpName (const juce::String& ampName) override
    {
        auto next = session.state;
        next.name = ampName;
        if (next.online)
            session.onlineWith = ampName;
        session.setStatus (next);
    }
    void presetSaved (int slot, const juce::String& presetName) override
    {
        session.slotListeners.call ([&] (SlotListener& l) { l.presetStored (slot, presetName); });
    }
    void presetLoaded (const juce::String& presetName) override
    {
        // The amplifier has sent the slot's settings: the recall is one step of the user's.
        if (session.beforeRecall)
            session.edits().recordChangesSince (*session.beforeRecall,
                                                "Recall " + (presetName.isNotEmpty() ? presetName : session.recalledName));
        session.beforeRecall.reset();
        session.slotListeners.call ([&] (SlotListener& l) { l.presetRecalled (presetName); });
    }
    void setMeterLevels (float inA, float inB, float outA, float outB) override
    {
        session.meterListeners.call ([&] (MeterListener& l) { l.metersChanged (inA, inB, outA, outB); });
    }
    void setLimitLeds (bool inA, bool inB, bool outA, bool outB) override
    {
        session.meterListeners.call ([&] (MeterListener& l) { l.lightsChanged (inA, inB, outA, outB); });
    }
    void settingsReceived() override { session.settingsReceived(); }
    bool askConnect() override { return session.askConnect(); }
    void valuesUnconfirmed (const std::vector<std::string>& addresses) override { session.valuesUnconfirmed (addresses); }
    void showWarning (const juce::String& title, const juce::String& text) override
    {
        // The failure's warning follows the values it left unconfirmed (and names them once).
        if (std::exchange (session.unconfirmedToWarn, false) && ! session.path->unconfirmed().empty())
            session.questions.showLinkFailure (title, text, session.unconfirmedText());
        else
            session.questions.showWarning (title, text);
    }
    void showInUse (const juce::String& holder) override { session.questions.showInUse (holder); }

private:
    AmpSession& session;
};

//==============================================================================
AmpSession::AmpSession (SessionQuestions& q, Parts parts) : questions (q)
{
    buildAddresses (root);
    readPresetText (root, INIT_DATA, &name);
    reports = std::make_unique<LinkReports> (*this);
    hub = std::make_unique<OscCom> (*reports, root, &speakerLoad, std::move (parts.bus), std::move (parts.clock),
                                    TransportTarget { std::move (parts.path), parts.hold });
    path = std::make_unique<EditPath> (root, parts.sink != nullptr ? parts.sink : static_cast<PacketSink*> (hub.get()));
    hub->setReceiver (path.get());
    modeOwner = std::make_unique<AmpModeOwner> (*path);
    responseModel = std::make_unique<ResponseModel> (*path);
    ab = std::make_unique<AbCompare> (*path);
    historyA = std::make_unique<EditHistory> (*path);
    historyB = std::make_unique<EditHistory> (*path);
    historyB->setRecording (false);
    historyA->addChangeListener (this);
    historyB->addChangeListener (this);
}

AmpSession::~AmpSession()
{
    // The link first: nothing it receives reaches what goes after it.
    hub.reset();
    historyA->removeChangeListener (this);
    historyB->removeChangeListener (this);
    historyA.reset();
    historyB.reset();
    ab.reset();
    responseModel.reset();
    modeOwner.reset();
    path.reset();
}

//==============================================================================
PresetTextCheck AmpSession::readPreset (const std::string& text)
{
    const auto before = path->snapshot();
    const auto check = loadPresetText (root, text, &name);
    if (check)
        path->tellChangesSince (before, EditPath::Cause::preset);
    return check;
}

PresetTextCheck AmpSession::takePreset (const std::string& text)
{
    const auto check = readPreset (text);
    if (check)
        modeOwner->applyTreeMode (EditPath::Cause::preset);
    return check;
}

std::string AmpSession::presetFileText() const { return kr::presetFileText (root, name); }

//==============================================================================
bool AmpSession::undo()
{
    showWaitingAfterUndo = false;
    const bool done = history().undo();
    // The other setting was put back: it is shown (and heard).
    if (std::exchange (showWaitingAfterUndo, false))
        switchSettings();
    stepsChanged();
    return done;
}

bool AmpSession::redo()
{
    const bool done = history().redo();
    stepsChanged();
    return done;
}

juce::String AmpSession::undoText (bool named) const
{
    const auto text = history().undoText();
    if (! named || onlineWith.isEmpty() || text.isEmpty())
        return text;
    return "Undo " + onlineWith + ": " + text.fromFirstOccurrenceOf ("Undo ", false, false);
}

juce::String AmpSession::redoText (bool named) const
{
    const auto text = history().redoText();
    if (! named || onlineWith.isEmpty() || text.isEmpty())
        return text;
    return "Redo " + onlineWith + ": " + text.fromFirstOccurrenceOf ("Redo ", false, false);
}

void AmpSession::switchSettings()
{
    // A setting of another amplifier mode asks first, as the Mode buttons do, when the amplifier
    // plays it.
    const auto now = ampModeOf (root);
    const auto next = ab->waitingMode();
    if (next != now && state.online)
    {
        const juce::WeakReference<AmpSession> self (this);
        const bool yes = questions.confirmModeChange (juce::String ("Switching to setting ") + ab->waiting()
                                                      + " changes the amplifier mode from " + ampModeName (now) + " to "
                                                      + ampModeName (next) + ".");
        // The question may have run a loop of its own: the session may be gone, the settings
        // switched meanwhile.
        if (self == nullptr || ! yes || ampModeOf (root) != now || ab->waitingMode() != next)
            return;
    }
    ab->toggle();
    modeOwner->applyTreeMode(); // the mode of the setting now in use, the same one too
    historyA->setRecording (ab->active() == 'A');
    historyB->setRecording (ab->active() == 'B');
    stepsChanged();
}

/** "Copy A to B": the waiting setting replaced by the one in use, as a step of the user's. */
class AmpSession::CopyStep : public juce::UndoableAction
{
public:
    CopyStep (AmpSession& s, std::optional<EditPath::Snapshot> b, std::optional<EditPath::Snapshot> a)
        : session (s), before (std::move (b)), after (std::move (a))
    {
    }
    bool perform() override
    {
        if (! std::exchange (alreadyDone, false))
            session.ab->setWaiting (after);
        return true;
    }
    bool undo() override
    {
        session.ab->setWaiting (before);
        session.showWaitingAfterUndo = true;
        return true;
    }
    int getSizeInUnits() override { return 1; }

private:
    AmpSession& session;
    const std::optional<EditPath::Snapshot> before, after;
    bool alreadyDone = true;
};

void AmpSession::copySettings()
{
    auto before = ab->waitingSnapshot();
    ab->copyActiveToWaiting();
    history().recordStep (new CopyStep (*this, std::move (before), ab->waitingSnapshot()),
                          juce::String ("Copy ") + ab->active() + " to " + ab->waiting());
    stepsChanged();
}

void AmpSession::changeListenerCallback (juce::ChangeBroadcaster*) { stepsChanged(); }

void AmpSession::stepsChanged()
{
    stepListeners.call ([] (StepListener& l) { l.stepsChanged(); });
}

//==============================================================================
void AmpSession::setStatus (const AmpStatus& next)
{
    if (next == state)
        return;
    const auto before = std::exchange (state, next);
    if (! state.online)
        lockedWith = {}; // told again when online again
    statusListeners.call ([&] (StatusListener& l) { l.statusChanged (state, before); });
}

juce::String AmpSession::slotName (int slot) const
{
    return slot >= 1 && slot <= 20 ? slots[(std::size_t) slot] : juce::String();
}

void AmpSession::takeSettingsFrom (const AmpSession& other)
{
    path->writeSnapshot (other.path->snapshot());
    modeOwner->applyTreeMode();
    name = other.name;
    settingsFrom = other.onlineWith.isNotEmpty() ? other.onlineWith : other.settingsFrom;
}

bool AmpSession::hasOwnSettings() const
{
    // Values the amplifier may not hold are the session's own, whatever they are.
    return path->snapshot() != defaultSettings() || ! path->unconfirmed().empty();
}

void AmpSession::valuesUnconfirmed (const std::vector<std::string>& addresses)
{
    // Those of an earlier failure, never reconciled, stay marked.
    auto marked = path->unconfirmed();
    for (const auto& address : addresses)
    {
        const auto* node = dynamic_cast<const CparamNode*> (root.findNode (address.c_str() + (address.rfind ('/', 0) == 0 ? 1 : 0)));
        if (node != nullptr && std::find (marked.begin(), marked.end(), node) == marked.end())
            marked.push_back (node);
    }
    if (marked.empty())
        return;
    unconfirmedBy = onlineWith.isNotEmpty() ? onlineWith : juce::String ("the amplifier");
    unconfirmedToWarn = true;
    path->setUnconfirmed (std::move (marked));
}

juce::String AmpSession::unconfirmedText() const
{
    if (path->unconfirmed().empty())
        return {};
    juce::StringArray values;
    for (const auto* node : path->unconfirmed())
        values.add (describeValues (*node));
    return "Not confirmed by " + unconfirmedBy + ": " + values.joinIntoString (", ");
}

void AmpSession::matchFile (const std::string& newFile)
{
    file = newFile;
    fileSettings = path->snapshot();
    stepsChanged();
}

bool AmpSession::hasUnsavedChanges() const
{
    return path->snapshot() != (fileSettings.empty() ? defaultSettings() : fileSettings);
}

bool AmpSession::askConnect()
{
    going = Going::no;
    const auto who = describeAmplifier (state.name, state.modelIndex);
    SessionQuestions::ConnectQuestion q;
    q.title = "KRseries amplifier connected";
    // The editor's settings are lost only when they are its own (made offline, kept after an
    // unplug, taken from another amplifier): those may also go to the amplifier instead of being
    // replaced by its settings. The built-in default loses nothing.
    q.text = "Connect to " + who + "?\n\n";
    if (! hasOwnSettings())
        q.text << "The editor takes the amplifier's settings.";
    else
    {
        q.text << "Connect to device and lose current settings?";
        if (const auto unconfirmed = unconfirmedText(); unconfirmed.isNotEmpty())
            q.text << "\n\n"
                   << unconfirmed << " (on their way when the link failed: the amplifier may still hold "
                   << "what it had before).";
        q.sendButton = settingsFrom.isNotEmpty() && settingsFrom != state.name
            ? "Send " + settingsFrom + "'s settings to " + state.name
            : juce::String ("Send these settings");
        q.text << "\n\n\"Connect\" takes the amplifier's settings. \"" << q.sendButton
               << "\" keeps the editor's settings (amplifier mode " << ampModeName (ampModeOf (root))
               << ") and sends them to the amplifier in place of its own (one step: Undo gives the amplifier's "
                  "settings back).";
    }
    const juce::WeakReference<AmpSession> self (this);
    const auto answer = questions.askConnect (q);
    if (self == nullptr || answer == SessionQuestions::ConnectAnswer::cancel)
        return false;
    heldBefore = path->snapshot();
    if (answer == SessionQuestions::ConnectAnswer::sendSettings && q.sendButton.isNotEmpty())
    {
        settingsToSend = heldBefore;
        going = Going::sendAsked;
    }
    else
        going = Going::takeAsked;
    return true;
}

void AmpSession::wentOnline()
{
    if (going == Going::takeAsked)
        going = Going::taking;
    else if (going == Going::sendAsked)
        going = Going::sending;
}

void AmpSession::wentOffline()
{
    beforeRecall.reset();
    if (going == Going::sending)
    {
        // Parted before the amplifier's settings were all in: the session's come back, unsent.
        going = Going::no;
        path->writeSnapshot (settingsToSend);
        modeOwner->applyTreeMode();
    }
    else if (going == Going::taking)
    {
        // Partly the amplifier's now: the steps made on what the setting held no longer fit it.
        going = Going::no;
        if (path->snapshot() != heldBefore)
            history().clear();
    }
}

void AmpSession::settingsReceived()
{
    if (going == Going::taking)
    {
        going = Going::no;
        // The amplifier's settings are in the setting in use: the steps made on other values are
        // void (an amplifier that still holds what the session left it with keeps them).
        if (path->snapshot() != heldBefore)
            history().clear();
        // They are the amplifier's, kept there: nothing to lose, no file they came from, nothing
        // left unconfirmed.
        path->setUnconfirmed ({});
        matchFile ({});
        return;
    }
    if (going != Going::sending)
        return;
    going = Going::no;
    // As a preset load does: the settings into the tree, their mode applied, one step of the
    // user's (from the amplifier's settings), every parameter sent.
    const auto amplifiers = path->snapshot();
    path->writeSnapshot (settingsToSend);
    modeOwner->applyTreeMode();
    path->recordChangesSince (amplifiers, "Send settings to the amplifier");
    if (path->sendAll())
        path->setUnconfirmed ({}); // each on its way again, answered or named as before
}

//==============================================================================
void AmpSession::connect()
{
    if (state.online)
        part();
    else
        search();
}

void AmpSession::search()
{
    // The target and the search at once: the amplifier found is greeted once.
    if (const auto chosen = beforeSearch ? beforeSearch() : std::nullopt)
        hub->searchFor (*chosen);
    else
        hub->connection().search();
}

void AmpSession::recall (int slot, const juce::String& slotName)
{
    if (! state.online || slot < 0 || slot > 19)
        return;
    beforeRecall = path->snapshot();
    recalledName = slotName;
    hub->connection().recallPreset (slot, slotName);
}

bool AmpSession::store (int slot, const juce::String& presetName)
{
    return hub->connection().storePreset (slot, presetName, root.ampmode->mode->index);
}

bool AmpSession::lock (const juce::String& code, bool lockIt) { return hub->connection().sendLockCommand (code, lockIt); }

void AmpSession::rename (const juce::String& newName) { hub->connection().renameAmp (newName); }

bool AmpSession::sendAll() { return state.online && path->sendAll(); }

void AmpSession::part()
{
    if (! hub->connection().isOffline())
        hub->connection().setOfflineState();
}

void AmpSession::partAndWait()
{
    if (! hub->linkActive)
        return;
    part();
    // The transport writes "/offline" before it closes the device.
    hub->waitForOutputSlot (500);
}

//==============================================================================
std::string AmpSession::openPath() const { return hub->transport().openPath(); }

void AmpSession::setTarget (const std::string& devicePath, bool hold) { hub->transport().setTarget ({ devicePath, hold }); }

void AmpSession::searchFor (const std::string& devicePath) { hub->searchFor (devicePath); }

std::string AmpSession::targetPath() const { return hub->transport().getTarget().path; }

bool AmpSession::isHeld() const { return hub->transport().getTarget().hold; }

bool AmpSession::isSearching() const
{
    return hub->transport().isSearching();
}
} // namespace kr
