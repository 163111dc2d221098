#include "link/Rack.h"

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

Rack::Rack (OscCom& h, std::unique_ptr<HidBus> listBus, RememberedAmplifier r,
            std::function<void (const RememberedAmplifier&)> rememberFn)
    : hub (h), preferred (std::move (r)), remember (std::move (rememberFn))
{
    // The scanner never opens the device the link holds: on a USB bus the amplifier's answer to
    // the scanner's "/info" would reach the link as well, and ask the connection question again.
    scanner = std::make_unique<AmplifierScanner> (std::move (listBus), [&transport = hub.transport()] {
        const auto path = transport.openPath();
        return path.empty() ? std::vector<std::string>() : std::vector<std::string> { path };
    });
    scanner->onChange = [this] { listChanged(); };
}

Rack::~Rack() { scanner.reset(); }

std::vector<AmplifierInfo> Rack::present() const
{
    auto list = scanner->amplifiers();
    const auto open = hub.transport().openPath();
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
    const auto open = hub.transport().openPath();
    const bool online = ! hub.connection().isOffline();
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

void Rack::changed()
{
    if (onChange)
        onChange();
}

void Rack::rememberNow (const RememberedAmplifier& r)
{
    if (r.name == preferred.name && r.path == preferred.path)
        return;
    preferred = r;
    if (remember)
        remember (preferred);
}

void Rack::chooseAgain (const std::vector<AmplifierInfo>& list)
{
    // With none present the link waits for the remembered one; whichever comes first is then
    // chosen again (listChanged).
    const int i = chooseAmplifier (list, preferred);
    hub.transport().setTarget ({ i >= 0 ? list[(std::size_t) i].path : preferred.path, false });
}

void Rack::listChanged()
{
    auto& transport = hub.transport();
    const auto target = transport.getTarget();
    const auto list = present();
    if (target.hold)
    {
        // The first look at the bus: now the remembered amplifier can be told from the others.
        if (scanner->hasLooked())
            chooseAgain (list);
    }
    else if (! target.path.empty() && ! contains (list, target.path) && transport.deviceState.load() != 1
             && transport.announce.load())
    {
        // Searching for an amplifier that is no longer there: another one may be opened instead.
        chooseAgain (list);
    }
    changed();
}

void Rack::beforeSearch()
{
    scanner->rescan (true);
    const auto target = hub.transport().getTarget();
    const auto list = present();
    if (target.hold || target.path.empty() || ! contains (list, target.path))
        chooseAgain (list);
}

void Rack::choose (const std::string& path)
{
    const auto list = present();
    const auto it = std::find_if (list.begin(), list.end(), [&] (const AmplifierInfo& a) { return a.path == path; });
    if (it == list.end())
        return;
    auto& connection = hub.connection();
    if (path == hub.transport().openPath() && ! connection.isOffline())
        return;
    rememberNow ({ it->name, path });
    // As "Connect" parts from the amplifier when the user disconnects; then a search for the chosen one.
    if (! connection.isOffline())
        connection.setOfflineState();
    hub.transport().setTarget ({ path, false });
    connection.search();
    changed();
}

void Rack::identified (const juce::String& name, int modelIndex)
{
    const auto path = hub.transport().openPath();
    if (path.empty())
        return;
    auto& info = fromLink[path];
    info.path = path;
    info.name = name.toStdString();
    info.modelIndex = modelIndex;
    info.identified = true;
    // A rename of the remembered amplifier is remembered.
    if (path == preferred.path && ! hub.connection().isOffline())
        rememberNow ({ info.name, path });
    changed();
}

void Rack::wentOnline()
{
    const auto path = hub.transport().openPath();
    if (path.empty())
        return;
    // The link stays with this amplifier: others coming and going change only the list.
    hub.transport().setTarget ({ path, false });
    const auto it = fromLink.find (path);
    rememberNow ({ it != fromLink.end() ? it->second.name : hub.connection().getAmpName().toStdString(), path });
    changed();
}

void Rack::wentOffline() { changed(); }
} // namespace kr
