#pragma once
#include "link/LinkView.h"
#include "link/MessageWait.h"

#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <map>
#include <vector>

namespace kr::test
{
/** A link view that records what it is told and answers questions as scripted. */
struct ScriptedView : LinkView
{
    void showIdentity (const juce::String& name, int model, bool enabled) override
    {
        identities.push_back ({ name, model, enabled });
    }
    void showOnline (int model) override { onlineModels.push_back (model); }
    void showOffline (bool wasOnline) override { offlineCalls.push_back (wasOnline); }
    void showOfflineText (bool enabled) override { offlineTexts.push_back (enabled); }
    void setSlotName (int slot, const juce::String& name) override { slots[slot] = name; }
    void showLockState (const juce::String& code) override { lockStates.push_back (code); }
    void showAmpName (const juce::String& name) override { ampNames.push_back (name); }
    void presetSaved (int slot, const juce::String& name) override { saved.push_back ({ slot, name }); }
    void presetLoaded (const juce::String& name) override { loaded.push_back (name); }
    void setMeterLevels (float a, float b, float c, float d) override { meters.push_back ({ a, b, c, d }); }
    void setLimitLeds (bool a, bool b, bool c, bool d) override { leds.push_back ({ a, b, c, d }); }
    bool askConnect() override
    {
        ++questions;
        return answerConnect;
    }
    void showWarning (const juce::String& title, const juce::String& text) override
    {
        warnings.push_back (title + " / " + text);
        // A box in the editor runs a loop of its own until it is answered.
        if (whileWarningShown)
            whileWarningShown();
    }
    std::function<void()> whileWarningShown;

    struct Identity
    {
        juce::String name;
        int model;
        bool connectEnabled;
    };
    std::vector<Identity> identities;
    std::vector<int> onlineModels;
    std::vector<bool> offlineCalls, offlineTexts;
    std::map<int, juce::String> slots;
    std::vector<juce::String> lockStates, ampNames, loaded, warnings;
    std::vector<std::pair<int, juce::String>> saved;
    std::vector<std::array<float, 4>> meters;
    std::vector<std::array<bool, 4>> leds;
    int questions = 0;
    bool answerConnect = true;
};

/** Runs the message loop until `done` holds or `timeoutMs` passes; returns `done()`. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 3000)
{
    return runMessagesUntil (done, std::chrono::milliseconds (timeoutMs));
}

inline void pumpFor (int ms) { runMessagesFor (std::chrono::milliseconds (ms)); }
} // namespace kr::test
