/*
 * Puts the remote control settings in a form and hands them to the bridge on Apply. The
 * constructor builds the controls, fills them from the bridge's current settings and sets the size
 * last, which lays them out. Applying gathers the fields into one RemoteControlSettings, gives
 * that to the bridge, keeps it in the store if it was taken or serving is off, and then rereads
 * the bridge's status. open() wraps the form in a modal window that is deleted when dismissed.
 */
#include "app/RemoteControlDialog.h"

#include "ui/Palette.h"

namespace kr
{
using namespace juce;

namespace
{
// These words are what RemoteControlSettings::role holds. One index serves this array, roleTexts
// and, plus one, the combo box id, so the order must stay the same in all: index 2 is "engineer",
// item id 3.
const char* const roles[] = { "read", "operate", "engineer" };
const char* const roleTexts[] = {
    "read: reads and subscriptions only",
    "operate: gains, delay, polarity, slot recall, PEQ and crossover within caps",
    "engineer: everything (a mode change needs s confirm)",
};
} // namespace

RemoteControlDialog::RemoteControlDialog (EditorBridge& b, presetSettings& s) : Component ("Remote control (OSC)"), bridge (b), store (s)
{
    const auto caption = [this] (const String& text) {
        auto* l = captions.add (new Label (text, text));
        l->setFont (Font (14.0f));
        l->setColour (Label::textColourId, Colour (palette::labelText));
        addAndMakeVisible (l);
    };
    // resized() places these labels by index, so their order here is part of the layout.
    for (const char* text : { "Address", "Port", "Allow from", "Role" })
        caption (text);

    enabled.setColour (ToggleButton::textColourId, Colour (palette::labelText));
    enabled.setTooltip ("Off by default: nothing outside the editor can change the amplifier");
    address.setTooltip ("The address the bridge listens on: 127.0.0.1 (this computer only), or this computer's address on "
                        "the show network (0.0.0.0: all of them)");
    port.setInputRestrictions (5, "0123456789");
    port.setTooltip ("The UDP port (9420 by default)");
    allow.setTooltip ("The networks whose peers are heard, as ADDRESS/BITS separated by blanks (127.0.0.0/8: this "
                      "computer); every other source is ignored and logged");
    // Ids start at 1 because a ComboBox uses 0 for "nothing selected".
    for (int r = 0; r < 3; ++r)
        role.addItem (roleTexts[r], r + 1);
    role.setTooltip ("What a peer may do; every remote write is logged with its source and role");
    status.setColour (Label::textColourId, Colour (palette::labelText));
    status.setFont (Font (13.0f));
    status.setJustificationType (Justification::topLeft);
    status.setMinimumHorizontalScale (1.0f);
    // The casts give the list one element type; without them the mixed pointer types would not
    // deduce.
    for (Component* c : { (Component*) &enabled, (Component*) &address, (Component*) &port, (Component*) &allow, (Component*) &role,
                          (Component*) &status, (Component*) &applyButton, (Component*) &closeButton })
        addAndMakeVisible (c);
    applyButton.onClick = [this] { applyFields(); };
    closeButton.onClick = [this] {
        if (auto* w = findParentComponentOfClass<DialogWindow>())
            w->exitModalState (0);
    };
    show (bridge.settings());
    // Triggers resized(), which indexes captions, so the four labels must exist by now. open()
    // also takes the window's size from this.
    setSize (520, 250);
}

void RemoteControlDialog::show (const RemoteControlSettings& s)
{
    enabled.setToggleState (s.enabled, dontSendNotification);
    address.setText (s.address, false);
    port.setText (String (s.port), false);
    allow.setText (s.allow, false);
    // A role that matches none of the words is shown as index 1, "operate".
    int r = 1;
    for (int k = 0; k < 3; ++k)
        if (s.role == roles[k])
            r = k;
    role.setSelectedId (r + 1, dontSendNotification);
    status.setText (bridge.status(), dontSendNotification);
}

void RemoteControlDialog::applyFields()
{
    RemoteControlSettings s;
    s.enabled = enabled.getToggleState();
    s.address = address.getText().trim();
    s.port = port.getText().getIntValue();
    s.allow = allow.getText().trim();
    // With nothing selected the id is 0, and 0 - 1 is clamped to index 0, "read", the narrowest
    // role.
    s.role = roles[jlimit (0, 2, role.getSelectedId() - 1)];
    // The field takes up to five digits, so 70000 can be typed and is refused here, before the
    // bridge or the store is touched. Empty text is tested separately because getIntValue() would
    // turn it into 0, which is accepted as a port.
    if (s.port > 65535 || port.getText().trim().isEmpty())
    {
        status.setText ("Not serving: the port is a number of 0 .. 65535", dontSendNotification);
        return;
    }
    // Switching off is remembered whatever apply() returns. Settings that are enabled but not
    // taken leave the stored ones as they were.
    if (bridge.apply (s) || ! s.enabled)
        store.setRemoteControl (s);
    status.setText (bridge.status(), dontSendNotification);
}

void RemoteControlDialog::resized()
{
    enabled.setBounds (16, 12, 400, 24);
    const int x = 110;
    captions[0]->setBounds (16, 46, 90, 24);
    address.setBounds (x, 46, 130, 24);
    captions[1]->setBounds (258, 46, 40, 24);
    port.setBounds (300, 46, 70, 24);
    captions[2]->setBounds (16, 78, 90, 24);
    allow.setBounds (x, 78, 394, 24);
    captions[3]->setBounds (16, 110, 90, 24);
    role.setBounds (x, 110, 394, 24);
    status.setBounds (16, 142, 488, 60);
    applyButton.setBounds (320, 210, 88, 26);
    closeButton.setBounds (416, 210, 88, 26);
}

void RemoteControlDialog::paint (Graphics& g) { g.fillAll (Colour (0xff222222)); }

void RemoteControlDialog::open (Component& near, EditorBridge& b, presetSettings& s)
{
    struct Window : DialogWindow
    {
        Window (EditorBridge& br, presetSettings& st) : DialogWindow ("Remote control (OSC)", Colours::black, true, true)
        {
            setUsingNativeTitleBar (false);
            setContentOwned (new RemoteControlDialog (br, st), true);
            setResizable (false, false);
        }
        void closeButtonPressed() override { exitModalState (0); }
    };
    auto* window = new Window (b, s);
    // With a null component JUCE centres the window on the screen, which covers a `near` that is
    // not showing.
    window->centreAroundComponent (near.isShowing() ? &near : nullptr, window->getWidth(), window->getHeight());
    window->setVisible (true);
    // The last argument makes JUCE delete the window, and with it the form, once the modal state
    // ends. That is why both ways of closing only call exitModalState().
    window->enterModalState (true, nullptr, true);
}
} // namespace kr
