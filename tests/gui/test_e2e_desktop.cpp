// The editor's window on a desktop of the test's own (see EndToEnd.h), as a person sees it: the
// size it takes at a zoom and at the desktop's scale, within the screen's work area; the title
// bar, its own or the window manager's; the class of its boxes; a second start bringing it to the
// front. What the X server holds (sizes, stacking, the focus) is read through a client of the
// test's own.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "gui/EndToEnd.h"

using namespace kr::e2e;
using juce::String;

namespace
{
/** A client of an X server (through JUCE's Xlib), to look at it as the window manager does. */
struct XClient
{
    explicit XClient (const std::string& name)
    {
        juce::XWindowSystem::getInstance(); // loads Xlib
        display = x11().xOpenDisplay (name.c_str());
    }
    ~XClient()
    {
        if (display != nullptr)
            x11().xCloseDisplay (display);
    }
    XClient (const XClient&) = delete;
    XClient& operator= (const XClient&) = delete;

    static juce::X11Symbols& x11() { return *juce::X11Symbols::getInstance(); }
    ::Window root() const { return x11().xDefaultRootWindow (display); }
    Atom atom (const char* name) const { return x11().xInternAtom (display, name, False); }

    /** A property's bytes (format 8) or 32-bit items (format 32); empty when it is not there. */
    std::string bytes (::Window w, Atom property) const
    {
        std::string text;
        read (w, property, [&] (int format, unsigned char* data, unsigned long n) {
            if (format == 8)
                text.assign (reinterpret_cast<const char*> (data), n);
        });
        return text;
    }
    std::vector<long> longs (::Window w, const char* property) const
    {
        std::vector<long> items;
        read (w, atom (property), [&] (int format, unsigned char* data, unsigned long n) {
            if (format == 32)
                items.assign (reinterpret_cast<const long*> (data), reinterpret_cast<const long*> (data) + n);
        });
        return items;
    }
    /** WM_CLASS: the instance name, then the class. */
    juce::StringArray windowClass (::Window w) const
    {
        juce::StringArray names;
        const auto b = bytes (w, XA_WM_CLASS);
        for (size_t start = 0; start < b.size();)
        {
            const auto end = std::min (b.find ('\0', start), b.size());
            names.add (b.substr (start, end - start));
            start = end + 1;
        }
        return names;
    }
    String name (::Window w) const
    {
        const auto b = bytes (w, XA_WM_NAME);
        return String::fromUTF8 (b.data(), (int) b.size());
    }

    std::vector<::Window> children (::Window w) const
    {
        ::Window rootReturn = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<::Window> result;
        if (x11().xQueryTree (display, w, &rootReturn, &parent, &list, &count) != 0 && list != nullptr)
        {
            result.assign (list, list + count); // bottom to top
            x11().xFree (list);
        }
        return result;
    }
    ::Window parentOf (::Window w) const
    {
        ::Window rootReturn = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        if (x11().xQueryTree (display, w, &rootReturn, &parent, &list, &count) != 0 && list != nullptr)
            x11().xFree (list);
        return parent;
    }
    /** The window's ancestor among the root's children (a window manager's frame, or itself). */
    ::Window topLevelOf (::Window w) const
    {
        while (w != 0 && parentOf (w) != root())
            w = parentOf (w);
        return w;
    }
    /** The windows, depth first, whose names start with `prefix`. */
    std::vector<::Window> allNamed (const String& prefix, ::Window from = 0) const
    {
        std::vector<::Window> found;
        for (auto w : children (from != 0 ? from : root()))
        {
            if (name (w).startsWith (prefix))
                found.push_back (w);
            const auto inner = allNamed (prefix, w);
            found.insert (found.end(), inner.begin(), inner.end());
        }
        return found;
    }
    /** The first of them; 0 when none. */
    ::Window findNamed (const String& prefix) const
    {
        const auto found = allNamed (prefix);
        return found.empty() ? 0 : found.front();
    }
    /** Where a window is on the screen, in pixels. */
    juce::Rectangle<int> bounds (::Window w) const
    {
        ::Window rootReturn = 0, child = 0;
        int x = 0, y = 0, rootX = 0, rootY = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (x11().xGetGeometry (display, w, &rootReturn, &x, &y, &width, &height, &border, &depth) == 0)
            return {};
        x11().xTranslateCoordinates (display, w, root(), 0, 0, &rootX, &rootY, &child);
        return { rootX, rootY, (int) width, (int) height };
    }
    bool viewable (::Window w) const
    {
        XWindowAttributes a {};
        return x11().xGetWindowAttributes (display, w, &a) != 0 && a.map_state == IsViewable;
    }
    /** The window with the keyboard focus, or its ancestor `w`: true when the focus is in `w`. */
    bool hasFocus (::Window w) const
    {
        ::Window focus = 0;
        int revert = 0;
        x11().xGetInputFocus (display, &focus, &revert);
        for (; focus != 0 && focus != PointerRoot; focus = parentOf (focus))
            if (focus == w)
                return true;
        return false;
    }
    /** A plain window of another program over `area`, mapped on top and given the focus. */
    ::Window cover (juce::Rectangle<int> area)
    {
        XSetWindowAttributes a {};
        a.background_pixel = 0x404040;
        const auto w = x11().xCreateWindow (display, root(), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                            (unsigned) area.getHeight(), 0, CopyFromParent, InputOutput, nullptr, CWBackPixel, &a);
        x11().xMapRaised (display, w);
        x11().xSync (display, False);
        return w;
    }
    void focus (::Window w)
    {
        x11().xSetInputFocus (display, w, RevertToParent, CurrentTime);
        x11().xSync (display, False);
    }
    /** The work area a window manager would publish (four numbers for one desktop). */
    void setWorkArea (juce::Rectangle<int> area)
    {
        const long v[] = { area.getX(), area.getY(), area.getWidth(), area.getHeight() };
        x11().xChangeProperty (display, root(), atom ("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                               reinterpret_cast<const unsigned char*> (v), 4);
        x11().xSync (display, False);
    }

    ::Display* display = nullptr;

private:
    void read (::Window w, Atom property, const std::function<void (int, unsigned char*, unsigned long)>& use) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (x11().xGetWindowProperty (display, w, property, 0, 4096, False, AnyPropertyType, &type, &format, &count,
                                      &after, &data)
                == Success
            && data != nullptr)
        {
            use (format, data, count);
            x11().xFree (data);
        }
    }
};

struct EditorDesktop : EndToEnd
{
    /** The editor started on a new desktop for the next case: what ran before stopped, the
        editor's settings gone, an X server started with `xOptions`, a window manager on it if
        asked for, the work area published if given. False when the window manager cannot be
        had; `main` is the editor's main window (0: none showed, a failure of the test). */
    bool startOnFreshDesktop (const std::vector<std::string>& xOptions, bool windowManager,
                              std::optional<juce::Rectangle<int>> workArea = std::nullopt)
    {
        for (auto& child : children)
            child.stop();
        editor = nullptr;
        main = 0;
        client.reset();
        config.deleteRecursively();
        config.createDirectory();
        restartXServer (xOptions);
        if (windowManager && ! startWindowManager())
            return false;
        client = std::make_unique<XClient> (x->display);
        if (client->display == nullptr)
        {
            ADD_FAILURE() << "no X server of the test's own (Xvfb)";
            return true;
        }
        if (workArea)
            client->setWorkArea (*workArea);
        startEditor();
        waitFor ([&] { return (main = client->findNamed ("KR Edit ")) != 0 && client->viewable (main); }, 15000);
        EXPECT_NE (main, 0u) << "no main window";
        return true;
    }

    /** The main window takes `size` in pixels (its client area) within a few seconds. */
    bool takes (juce::Rectangle<int> size)
    {
        return waitFor ([&] { return client->bounds (main).getWidth() == size.getWidth() && client->bounds (main).getHeight() == size.getHeight(); }, 5000);
    }

    /** The main window as the X server holds it, the frame of a window manager included. */
    String describeMain() const
    {
        const auto b = client->bounds (main);
        const auto frame = client->bounds (client->topLevelOf (main));
        String text = String (b.getWidth()) + " x " + String (b.getHeight()) + " at " + String (b.getX()) + ", "
            + String (b.getY()) + " in a frame of " + String (frame.getWidth()) + " x " + String (frame.getHeight())
            + " at " + String (frame.getX()) + ", " + String (frame.getY()) + "; the windows of that name:";
        for (auto w : client->allNamed ("KR Edit"))
            text << " " << client->bounds (w).toString() << (client->viewable (w) ? " viewable" : "");
        return text;
    }

    /** A window manager (openbox) once it has announced itself on the test's display. */
    bool startWindowManager()
    {
        const char* const program = "/usr/bin/openbox";
        if (::access (program, X_OK) != 0)
            return false;
        Child& wm = launch ("openbox", { program, "--sm-disable" });
        XClient look (x->display);
        return waitFor ([&] { return ! wm.alive() || ! look.longs (look.root(), "_NET_SUPPORTING_WM_CHECK").empty(); }, 10000)
            && wm.alive();
    }

    /** Chooses `label` ("125 %") in the Zoom box of the Setup page, drawn at `zoom` (a factor). */
    void chooseZoom (const String& label, double zoom)
    {
        auto shown = waitForMain ([] (const kr::e2e::Window& w) { return w.find ("other", "Zoom") != nullptr; });
        ASSERT_TRUE (shown.has_value());
        const auto physical = [zoom] (const Item* i) { return (i->bounds.toDouble() * zoom).getCentre().roundToInt(); };
        const auto box = physical (shown->find ("other", "Zoom"));
        ASSERT_TRUE (xdotool ("mousemove " + String (box.x) + " " + String (box.y) + " sleep 0.05 click 1"));
        const auto menu = waitForTitle ("menu", 5000);
        ASSERT_TRUE (menu.has_value()) << "the Zoom box shows no menu";
        const auto items = menu->all ("other", "");
        const int index = juce::StringArray ("100 %", "125 %", "150 %", "200 %").indexOf (label);
        ASSERT_TRUE (index >= 0 && index < (int) items.size()) << items.size() << " items";
        // The menu follows the pointer and the button with a timer of its own, and takes no click
        // in its first quarter of a second: the button is held long enough to be seen.
        const auto item = physical (items[(size_t) index]);
        ASSERT_TRUE (xdotool ("sleep 0.3 mousemove " + String (item.x) + " " + String (item.y)
                              + " sleep 0.2 mousedown 1 sleep 0.2 mouseup 1"));
    }

    std::unique_ptr<XClient> client;
    ::Window main = 0;
};

} // namespace

TEST_F (EditorDesktop, StartsAtTheDesktopsScaleAsFarAsTheScreenAllows)
{
    // A display that reports 192 dpi and no other scale: 200 %, or the largest zoom that fits;
    // with a window manager too (JUCE then reads the monitor through RandR, and still finds 1
    // where gsettings answers GNOME's "automatic" scale).
    struct Case
    {
        const char* screen;
        bool windowManager;
        juce::Rectangle<int> size; // of the window in pixels, without a window manager's frame
        const char* zoom;
    };
    for (const auto& c : { Case { "2560x1600x24", false, { 1828, 1088 }, "200 %" },
                           Case { "1280x1024x24", false, { 1142, 680 }, "125 %" },
                           Case { "2560x1600x24", true, { 1824, 1032 }, "200 %" } })
    {
        SCOPED_TRACE (String (c.screen) + (c.windowManager ? " with a window manager" : ""));
        if (! startOnFreshDesktop ({ "-screen", "0", c.screen, "-dpi", "192" }, c.windowManager))
            GTEST_SKIP() << "needs openbox (scripts/lib.sh installs it)";
        ASSERT_NE (main, 0u);
        EXPECT_TRUE (takes (c.size)) << describeMain();
        const auto shown = waitForMain ([] (const kr::e2e::Window&) { return true; });
        ASSERT_TRUE (shown.has_value());
        EXPECT_EQ (text (*shown, "other", "Zoom"), c.zoom);
        EXPECT_TRUE (client->bounds (client->root()).contains (client->bounds (client->topLevelOf (main)))) << describeMain();
    }
}

TEST_F (EditorDesktop, TheWindowTakesTheZoomsSizeAtOnceWithinTheWorkArea)
{
    ASSERT_TRUE (run ("command -v xdotool >/dev/null")) << "needs xdotool";
    struct Case
    {
        bool windowManager;
        std::optional<juce::Rectangle<int>> workArea; // published before the editor starts
        juce::Rectangle<int> at100, at125;            // the window's client area in pixels
        bool refused;                                 // 125 % does not fit the work area
    };
    for (const auto& c : { Case { false, std::nullopt, { 914, 544 }, { 1142, 680 }, false },
                           Case { true, std::nullopt, { 912, 516 }, { 1140, 645 }, false },
                           // A panel takes the bottom of the screen: 680 pixels are too many.
                           Case { false, juce::Rectangle<int> (0, 0, 1280, 600), { 914, 544 }, { 914, 544 }, true } })
    {
        SCOPED_TRACE (String (c.windowManager ? "with" : "without") + " a window manager"
                      + (c.workArea ? ", a work area of 1280 x 600" : ""));
        if (! startOnFreshDesktop ({ "-screen", "0", "1280x1024x24" }, c.windowManager, c.workArea))
            GTEST_SKIP() << "needs openbox (scripts/lib.sh installs it)";
        ASSERT_NE (main, 0u);
        const auto area = c.workArea.value_or (client->bounds (client->root()));
        EXPECT_TRUE (takes (c.at100)) << describeMain();
        // The window manager draws the title bar; without one the window draws its own.
        const auto extents = client->longs (main, "_NET_FRAME_EXTENTS");
        EXPECT_EQ (extents.size() == 4 && extents[2] > 0, c.windowManager) << describeMain();
        if (c.windowManager)
        {
            EXPECT_EQ (client->name (main), "KR Edit [not connected!] - Setting A");
        }

        chooseZoom ("125 %", 1.0);
        if (c.refused)
        {
            auto box = waitForTitle ("Zoom");
            ASSERT_TRUE (box.has_value()) << "the refusal is not said";
            EXPECT_TRUE (box->frame.text.contains ("1142 x 680")) << box->frame.text;
            EXPECT_TRUE (box->frame.text.contains ("1280 x 600")) << box->frame.text;
            // The box is one of the editor's windows for docks (StartupWMClass=kredit).
            const auto boxWindow = client->findNamed ("Zoom");
            ASSERT_NE (boxWindow, 0u);
            EXPECT_EQ (client->windowClass (boxWindow), juce::StringArray ("kredit", "kredit"));
            clickInBox ("Zoom", "OK");
            const auto shown = waitForMain ([] (const kr::e2e::Window&) { return true; });
            ASSERT_TRUE (shown.has_value());
            EXPECT_EQ (text (*shown, "other", "Zoom"), "100 %");
        }
        EXPECT_TRUE (takes (c.at125)) << describeMain();
        // The whole window, its frame too, stays in the work area.
        EXPECT_TRUE (area.contains (client->bounds (client->topLevelOf (main)))) << describeMain();
    }
}

TEST_F (EditorDesktop, ASecondStartBringsTheRunningWindowToTheFront)
{
    ASSERT_TRUE (run ("command -v xdotool >/dev/null")) << "needs xdotool";
    struct Case
    {
        const char* what;
        bool windowManager;
        bool box; // the editor waits on a box (a file chooser) meanwhile
    };
    for (const auto& c : { Case { "covered, without a window manager", false, false },
                           Case { "minimised under a window manager", true, false },
                           Case { "covered while a box is up, without a window manager", false, true },
                           Case { "minimised while a box is up, under a window manager", true, true } })
    {
        SCOPED_TRACE (c.what);
        if (! startOnFreshDesktop ({ "-screen", "0", "1280x1024x24" }, c.windowManager))
            GTEST_SKIP() << "needs openbox (scripts/lib.sh installs it)";
        ASSERT_NE (main, 0u);
        // The window that should come to the front: the box the editor waits on, else the main one.
        auto front = main;
        if (c.box)
        {
            const auto shown = waitForMain ([] (const kr::e2e::Window& w) { return w.find ("button", "Load") != nullptr; });
            ASSERT_TRUE (shown.has_value());
            click (shown->find ("button", "Load"));
            const String title ("Please select the preset you want to load...");
            ASSERT_TRUE (waitForTitle (title).has_value())
                << "no file chooser; the mouse buttons the editor saw:\n"
                << kr::InstanceChannel::ask (runtime.getChildFile ("kredit-test.sock"), "clicks", 1000);
            ASSERT_TRUE (waitFor ([&] { return (front = client->findNamed (title)) != 0 && client->viewable (front); }, 5000));
        }
        // Another program's window over it, with the focus; under a window manager the editor is
        // minimised too.
        const auto other = client->cover (client->bounds (client->root()));
        client->focus (other);
        if (c.windowManager)
        {
            ASSERT_TRUE (xdotool ("windowminimize " + String ((juce::int64) main)));
            ASSERT_TRUE (waitFor ([&] { return ! client->viewable (main); }, 5000)) << "not minimised";
        }
        ASSERT_FALSE (client->hasFocus (front));

        Child& second = startEditor();
        ASSERT_TRUE (waitFor ([&] { return ! second.alive(); }, 10000)) << "the second start did not end";
        EXPECT_TRUE (WIFEXITED (second.status) && WEXITSTATUS (second.status) == 0);
        second.stoppedByTest = true; // it was meant to end

        // Bottom to top: the other window, the main window, the box (if any).
        const auto stacked = [&] {
            const auto stack = client->children (client->root());
            const auto at = [&] (::Window w) { return std::find (stack.begin(), stack.end(), client->topLevelOf (w)); };
            return at (main) != stack.end() && at (other) != stack.end() && at (front) != stack.end() && at (other) < at (main)
                && at (main) <= at (front);
        };
        EXPECT_TRUE (waitFor ([&] { return client->viewable (main) && stacked() && client->hasFocus (front); }, 5000))
            << "viewable " << client->viewable (main) << ", stacked " << stacked() << ", focused " << client->hasFocus (front);
        if (c.windowManager)
        {
            const auto active = client->longs (client->root(), "_NET_ACTIVE_WINDOW");
            EXPECT_TRUE (! active.empty() && (::Window) active[0] == front);
        }
        EXPECT_TRUE (editor->alive());
    }
}
