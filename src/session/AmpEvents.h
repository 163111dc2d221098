#pragma once
// What a session's link tells about its amplifier, in narrow lists that whoever cares subscribes
// to: the status (found, identified, online, renamed, locked), the preset slots, the meters. All
// of them are told on the message thread, at once.
#include <juce_core/juce_core.h>

#include "model/Tables.h"

namespace kr
{
/** Where a session stands with its amplifier. */
struct AmpStatus
{
    /** An amplifier is open: Connect can be pressed. */
    bool deviceOpen = false;
    /** It has answered "/info" (until the link shows "- offline -" again). */
    bool identified = false;
    bool online = false;
    /** Its name and model, as it told them last ("/info", "/ampname"). */
    juce::String name;
    int modelIndex = noModel;

    bool operator== (const AmpStatus& o) const
    {
        return deviceOpen == o.deviceOpen && identified == o.identified && online == o.online && name == o.name
            && modelIndex == o.modelIndex;
    }
    bool operator!= (const AmpStatus& o) const { return ! (*this == o); }
};

class StatusListener
{
public:
    virtual ~StatusListener() = default;
    /** The status changed (told only when it did). */
    virtual void statusChanged (const AmpStatus& now, const AmpStatus& before) = 0;
    /** The amplifier told its lock: the code ("****" when it keeps it to itself), or an empty
        text for unlocked. Told at every "/lock" reply. */
    virtual void lockReported (const juce::String& /*code*/) {}
};

class SlotListener
{
public:
    virtual ~SlotListener() = default;
    /** Slot 1..20 is named `name`; slot 0: the preset name, as a store cut it. Going offline
        empties every slot's name. */
    virtual void slotNamed (int slot, const juce::String& name) = 0;
    /** The amplifier stored a preset ("/preset/save" reply; slot 0: it refused). */
    virtual void presetStored (int /*slot*/, const juce::String& /*name*/) {}
    /** The amplifier recalled a preset and has sent its settings ("/preset/load" reply). */
    virtual void presetRecalled (const juce::String& /*name*/) {}
};

class MeterListener
{
public:
    virtual ~MeterListener() = default;
    /** Linear amplitudes: input A, input B, output A, output B (all 0 when the link parts). */
    virtual void metersChanged (float inA, float inB, float outA, float outB) = 0;
    /** The input clip lights and the output limit lights. */
    virtual void lightsChanged (bool /*inA*/, bool /*inB*/, bool /*outA*/, bool /*outB*/) {}
};

class StepListener
{
public:
    virtual ~StepListener() = default;
    /** The user's steps or the settings A/B changed: what an undo or redo would do, which setting
        is in use. */
    virtual void stepsChanged() = 0;
};

/** Where whoever shows an amplifier's link subscribes to what it tells, and reads where it stands. */
class LinkEvents
{
public:
    virtual ~LinkEvents() = default;
    virtual const AmpStatus& status() const = 0;
    /** Slot 1..20's name as the amplifier told it (empty while offline). */
    virtual juce::String slotName (int slot) const = 0;
    virtual void addStatusListener (StatusListener*) = 0;
    virtual void removeStatusListener (StatusListener*) = 0;
    virtual void addSlotListener (SlotListener*) = 0;
    virtual void removeSlotListener (SlotListener*) = 0;
    virtual void addMeterListener (MeterListener*) = 0;
    virtual void removeMeterListener (MeterListener*) = 0;
};

/** "KR-DEMO-2 (KRV400X)", or the name alone when the model is not known. */
inline juce::String describeAmplifier (const juce::String& name, int modelIndex)
{
    const auto model = validModelIndex (modelIndex);
    return model == noModel ? name : name + " (" + modelNames[model] + ")";
}
} // namespace kr
