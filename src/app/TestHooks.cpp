#include "app/TestHooks.h"

#include "app/MainWindow.h"

#include "app/InstanceChannel.h"
#include "app/RequestSocket.h"
#include "ui/EQGraph.h"
#include "link/PrivateFolder.h"
#include "model/Nodes.h"

#include <cstdlib>
#include <cstring>

namespace kr
{
namespace
{
const char* kindOf (juce::Component& c)
{
    if (c.getParentComponent() == nullptr)
        return "window";
    if (dynamic_cast<juce::ToggleButton*> (&c) != nullptr)
        return "toggle";
    if (dynamic_cast<juce::Button*> (&c) != nullptr)
        return "button";
    if (dynamic_cast<juce::TextEditor*> (&c) != nullptr)
        return "field";
    if (dynamic_cast<juce::Label*> (&c) != nullptr)
        return "label";
    return "other";
}

juce::String oneLine (juce::String s) { return s.replaceCharacters ("\n\r|", "  /"); }

juce::String textOf (juce::Component& c)
{
    juce::String text;
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        text = b->getButtonText();
    else if (auto* e = dynamic_cast<juce::TextEditor*> (&c))
        text = e->getText();
    else if (auto* l = dynamic_cast<juce::Label*> (&c))
        text = l->getText();
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        text = box->getText();
    else if (c.getParentComponent() == nullptr)
        text = c.getDescription(); // a box's title and message
    return text;
}

juce::String flagsOf (juce::Component& c)
{
    juce::String flags;
    if (c.isEnabled())
        flags << "e";
    if (auto* b = dynamic_cast<juce::Button*> (&c); b != nullptr && b->getToggleState())
        flags << "o";
    if (c.hasKeyboardFocus (false))
        flags << "f";
    if (c.isCurrentlyModal (false))
        flags << "m";
    if (flags.isEmpty())
        flags = "-";
    return flags;
}

juce::String nameOf (juce::Component& c)
{
    return oneLine (c.getParentComponent() != nullptr && c.getTitle().isNotEmpty() ? c.getTitle() : c.getName());
}

void describe (juce::Component& c, int depth, juce::String& out)
{
    if (! c.isShowing())
        return;
    const auto r = c.getScreenBounds();
    out << depth << " " << kindOf (c) << " " << r.getX() << " " << r.getY() << " " << r.getWidth() << " "
        << r.getHeight() << " " << flagsOf (c) << " | " << nameOf (c) << " | " << oneLine (textOf (c)) << "\n";
    for (auto* child : c.getChildren())
        describe (*child, depth + 1, out);
}
/** Every mouse button the editor receives, delivered or kept from its component by a modal box. */
struct ClickRecorder : juce::MouseListener
{
    static juce::String& lines()
    {
        static juce::String text;
        return text;
    }
    static int& count()
    {
        static int n = 0;
        return n;
    }

    void mouseDown (const juce::MouseEvent& e) override { record ("down", e); }
    void mouseUp (const juce::MouseEvent& e) override { record ("up", e); }

    void record (const char* what, const juce::MouseEvent& e)
    {
        auto& c = *e.eventComponent;
        auto flags = flagsOf (c);
        if (c.isCurrentlyBlockedByAnotherModalComponent())
            flags << "b";
        const auto p = e.getScreenPosition();
        auto& text = lines();
        if (++count() > 64)
            text = text.fromFirstOccurrenceOf ("\n", false, false);
        text << (juce::int64) juce::Time::getMillisecondCounter() << " " << what << " " << p.x << " " << p.y << " "
             << kindOf (c) << " " << flags << " | " << nameOf (c) << " | " << oneLine (textOf (c)) << "\n";
    }
};
} // namespace

bool testHooksOn()
{
    const char* v = std::getenv ("KREDIT_TEST_HOOKS");
    return v != nullptr && std::strcmp (v, "1") == 0;
}

juce::File TestHookChannel::socketFile() { return InstanceChannel::directory().getChildFile ("kredit-test.sock"); }

TestHookChannel::TestHookChannel()
{
    const auto dir = InstanceChannel::directory().getFullPathName().toStdString();
    if (const auto why = local::usePrivateFolder (dir); ! why.empty())
    {
        local::sayOnce ("running without the test hooks: " + why);
        return;
    }
    server = std::make_unique<RequestSocket> ([] (const juce::String& request) { return answerTestRequest (request); });
    clicks = std::make_unique<ClickRecorder>();
    juce::Desktop::getInstance().addGlobalMouseListener (clicks.get());
    if (juce::String why; ! server->listen (socketFile(), why))
    {
        local::sayOnce ("running without the test hooks: " + why.toStdString());
        server.reset();
    }
}

TestHookChannel::~TestHookChannel()
{
    if (clicks != nullptr)
        juce::Desktop::getInstance().removeGlobalMouseListener (clicks.get());
}

juce::String answerTestRequest (const juce::String& request)
{
    juce::String answer;
    for (auto& line : juce::StringArray::fromLines (request))
    {
        if (line == "inspect")
            answer = describeWindows();
        else if (line == "values")
        {
            // The editor's tree, from its window.
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* window = dynamic_cast<MainWindow*> (desktop.getComponent (i)))
                    answer = describeValues (window->getTree());
        }
        else if (line == "paints")
            answer = describePaints();
        else if (line == "clicks")
            answer = describeClicks();
    }
    return answer;
}

juce::String describeValues (const Croot& tree)
{
    juce::String out;
    tree.forEachParameterNode ([&out] (const Cnode& node) {
        out << juce::String (node.address);
        for (auto* p = node.firstChildOrNull(); p != nullptr; p = node.nextSiblingOrNull (p))
            if (auto* param = dynamic_cast<const Cparam*> (p))
                out << " " << param->index;
        out << "\n";
    });
    return out;
}

juce::String describePaints()
{
    const auto stats = EQGraph::takePaintStats();
    return juce::String (stats.paints) + " " + juce::String (stats.longestGapMs, 1) + "\n";
}

juce::String describeClicks()
{
    // A button the editor still holds down that the X server has released means a release the
    // editor has not taken from its queue yet.
    const bool held = juce::Desktop::getInstance().getMainMouseSource().isDragging();
    const bool down = juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
    const auto text = ClickRecorder::lines() + juce::String ((juce::int64) juce::Time::getMillisecondCounter())
        + " state: editor " + (held ? "down" : "up") + ", X server " + (down ? "down" : "up") + "\n";
    ClickRecorder::lines() = {};
    ClickRecorder::count() = 0;
    return text;
}

juce::String describeWindows()
{
    juce::String out;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            describe (*window, 0, out);
    return out;
}
} // namespace kr
