#pragma once
// What the link reports to the screen, and the questions and warnings it asks
// to show. The setup page and the panel implement it in the editor; the
// command-line tool implements it headless; tests script it.
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace kr
{
class LinkView
{
public:
    virtual ~LinkView() = default;

    /** An amplifier answered "/info": show its name and model; Connect is enabled or not. */
    virtual void showIdentity (const juce::String& ampName, int modelIndex, bool connectEnabled) = 0;
    /** The editor went online with this amplifier model (controls for an online amplifier). */
    virtual void showOnline (int modelIndex) = 0;
    /** The editor went offline: no model, amplifier controls hidden, slot names emptied. */
    virtual void showOffline (bool wasOnline) = 0;
    /** "- offline -" in place of the model; Connect enabled exactly when a device is open. */
    virtual void showOfflineText (bool connectEnabled) = 0;

    virtual void setSlotName (int slot, const juce::String& name) = 0; // slot 1..20
    virtual void showLockState (const juce::String& code) = 0;         // empty: unlocked
    virtual void showAmpName (const juce::String& name) = 0;
    virtual void presetSaved (int slot, const juce::String& name) = 0;
    virtual void presetLoaded (const juce::String& name) = 0;

    virtual void setMeterLevels (float inA, float inB, float outA, float outB) = 0;
    virtual void setLimitLeds (bool inA, bool inB, bool outA, bool outB) = 0;

    /** The amplifier has answered the queries of going online: the tree holds its settings. */
    virtual void settingsReceived() {}

    /** The link is failing: the parameter nodes whose values were sent but not answered, or still
        waited to be sent (addresses, in sending order), may not have reached the amplifier. Told
        before the warning of the failure, only when there are some. */
    virtual void valuesUnconfirmed (const std::vector<std::string>& /*addresses*/) {}

    /** Modal question "Connect to device and lose current settings?": true for "Connect". */
    virtual bool askConnect() = 0;
    /** Modal warning box with one "Ok" button. */
    virtual void showWarning (const juce::String& title, const juce::String& text) = 0;

    /** The amplifier is there, but another program of the project holds it (`holder` says which:
        "kredit-cli (process 77)"); the link takes it when that program lets it go. */
    virtual void showInUse (const juce::String& holder) { showWarning ("USB connection error!", inUseText (holder)); }

    /** What the warning of an amplifier in use says. */
    static juce::String inUseText (const juce::String& holder)
    {
        return "The amplifier is in use by " + holder
            + ". Two programs on one amplifier would each take the other's replies: the editor connects to it when that "
              "program has let it go.";
    }
};

/** Does nothing and answers every question with yes; a base for partial views. */
class NullLinkView : public LinkView
{
public:
    void showIdentity (const juce::String&, int, bool) override {}
    void showOnline (int) override {}
    void showOffline (bool) override {}
    void showOfflineText (bool) override {}
    void setSlotName (int, const juce::String&) override {}
    void showLockState (const juce::String&) override {}
    void showAmpName (const juce::String&) override {}
    void presetSaved (int, const juce::String&) override {}
    void presetLoaded (const juce::String&) override {}
    void setMeterLevels (float, float, float, float) override {}
    void setLimitLeds (bool, bool, bool, bool) override {}
    bool askConnect() override { return true; }
    void showWarning (const juce::String&, const juce::String&) override {}
};
} // namespace kr
