#include "session/Rack.h"

#include "link/OscCom.h"

#include <algorithm>

namespace kr
{
namespace
{
bool contains (const std::vector<AmplifierInfo>& list, const std::string& path)
{
    return std::any_of (list.begin(), list.end(), [&] (const AmplifierInfo& a) { return a.path == path; });
}
} // namespace

Rack::Rack (SessionMaker m, std::unique_ptr<HidBus> listBus, RememberedAmplifier r,
            std::function<void (const RememberedAmplifier&)> rememberFn)
    : make (std::move (m)), preferred (std::move (r)), remember (std::move (rememberFn))
{
    // Of several amplifiers the link opens the one chosen last, when it is present: it waits for
    // the first look at the bus to know.
    made.push_back (make ({}, ! preferred.empty()));
    show (*made.back());
    // The scanner never opens a device a session holds: on a USB bus the amplifier's answer to
    // the scanner's "/info" would reach the session as well, and ask the connection question again.
    scanner = std::make_unique<AmplifierScanner> (std::move (listBus), [this] {
        std::vector<std::string> held;
        const std::lock_guard<std::mutex> l (sessionsLock);
        for (auto& s : made)
            if (auto path = s->openPath(); ! path.empty())
                held.push_back (std::move (path));
        return held;
    });
    scanner->onChange = [this] { listChanged(); };
}

Rack::~Rack()
{
    scanner.reset();
    shown->removeStatusListener (this);
    shown->beforeSearch = nullptr;
    const std::lock_guard<std::mutex> l (sessionsLock);
    made.clear();
}

std::vector<AmpSession*> Rack::sessions() const
{
    std::vector<AmpSession*> list;
    for (auto& s : made)
        list.push_back (s.get());
    return list;
}

void Rack::show (AmpSession& session)
{
    if (shown != nullptr)
    {
        shown->removeStatusListener (this);
        shown->beforeSearch = nullptr;
    }
    shown = &session;
    shown->addStatusListener (this);
    shown->beforeSearch = [this] { return beforeSearch(); };
}

AmpSession* Rack::sessionOf (const std::string& path) const
{
    for (auto& [session, p] : onlineWith)
        if (p == path)
            return session;
    return nullptr;
}

std::vector<AmplifierInfo> Rack::present() const
{
    auto list = scanner->amplifiers();
    const auto open = shown->openPath();
    for (auto& a : list)
        if (auto it = fromLink.find (a.path); it != fromLink.end() && (a.path == open || ! a.identified))
        {
            const auto firmware = a.firmware; // the link is not told it
            a = it->second;
            if (a.firmware.empty())
                a.firmware = firmware;
        }
    return list;
}

std::vector<Rack::Entry> Rack::entries() const
{
    const auto open = shown->openPath();
    const bool online = shown->isOnline();
    std::vector<Entry> result;
    for (auto& a : present())
    {
        Entry e;
        e.info = a;
        e.location = amplifierLocation (a.path);
        e.open = ! open.empty() && a.path == open;
        e.online = e.open && online;
        result.push_back (std::move (e));
    }
    return result;
}

int Rack::size() const { return (int) scanner->amplifiers().size(); }

void Rack::changed()
{
    listeners.call ([] (Listener& l) { l.rackChanged(); });
}

void Rack::rememberNow (const RememberedAmplifier& r)
{
    if (r.name == preferred.name && r.path == preferred.path)
        return;
    preferred = r;
    if (remember)
        remember (preferred);
}

std::string Rack::pathToChoose (const std::vector<AmplifierInfo>& list) const
{
    // With none present the link waits for the remembered one; whichever comes first is then
    // chosen again (listChanged).
    const int i = chooseAmplifier (list, preferred);
    return i >= 0 ? list[(std::size_t) i].path : preferred.path;
}

void Rack::chooseAgain (const std::vector<AmplifierInfo>& list) { shown->setTarget (pathToChoose (list), false); }

void Rack::listChanged()
{
    const auto list = present();
    if (shown->isHeld())
    {
        // The first look at the bus: now the remembered amplifier can be told from the others.
        if (scanner->hasLooked())
            chooseAgain (list);
    }
    else if (const auto target = shown->targetPath();
             ! target.empty() && ! contains (list, target) && shown->isSearching())
    {
        // Searching for an amplifier that is no longer there: another one may be opened instead.
        chooseAgain (list);
    }
    changed();
}

std::optional<std::string> Rack::beforeSearch()
{
    scanner->rescan (true);
    const auto target = shown->targetPath();
    const auto list = present();
    if (shown->isHeld() || target.empty() || ! contains (list, target))
        return pathToChoose (list);
    return std::nullopt;
}

void Rack::choose (const std::string& path)
{
    const auto list = present();
    const auto it = std::find_if (list.begin(), list.end(), [&] (const AmplifierInfo& a) { return a.path == path; });
    if (it == list.end())
        return;
    if (path == shown->openPath() && shown->isOnline())
        return;
    rememberNow ({ it->name, path });
    // As "Connect" parts from the amplifier when the user disconnects.
    shown->part();
    // The chosen amplifier's own session; a session never online with any takes it.
    AmpSession* next = sessionOf (path);
    if (next == nullptr && onlineWith.count (shown) == 0)
        next = shown;
    if (next != shown)
    {
        if (next == nullptr)
        {
            // Held until the search below, which greets the amplifier once.
            auto session = make (path, true);
            // The settings on screen go with the user: the question offers to send them.
            session->takeSettingsFrom (*shown);
            next = session.get();
            const std::lock_guard<std::mutex> l (sessionsLock);
            made.push_back (std::move (session));
        }
        // The session left lets go of its amplifier and looks at nothing until chosen again.
        shown->setTarget ({}, true);
        show (*next);
        listeners.call ([next] (Listener& l) { l.sessionShown (*next); });
    }
    // A search for the chosen one: greeted, it asks the connection question.
    next->searchFor (path);
    changed();
}

void Rack::statusChanged (const AmpStatus& now, const AmpStatus& before)
{
    const auto path = shown->openPath();
    if (now.identified && ! path.empty())
    {
        // What "/info" (or a rename) told the link about the amplifier it holds.
        auto& info = fromLink[path];
        info.path = path;
        info.name = now.name.toStdString();
        info.modelIndex = now.modelIndex;
        info.identified = true;
        // A rename of the remembered amplifier is remembered.
        if (path == preferred.path && now.online)
            rememberNow ({ info.name, path });
    }
    if (now.online && ! before.online && ! path.empty())
    {
        // The session stays with this amplifier: others coming and going change only the list.
        shown->setTarget (path, false);
        onlineWith[shown] = path;
        const auto it = fromLink.find (path);
        rememberNow ({ it != fromLink.end() ? it->second.name : now.name.toStdString(), path });
    }
    changed();
}
} // namespace kr
