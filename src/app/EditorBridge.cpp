#include "app/EditorBridge.h"

namespace kr
{
EditorBridge::EditorBridge (Rack& r) : rack (r) { rack.addListener (this); }

EditorBridge::~EditorBridge()
{
    stop();
    rack.removeListener (this);
}

void EditorBridge::stop()
{
    bridge.reset();
    server.reset();
}

bridge::Endpoint EditorBridge::local() const { return server != nullptr ? server->local() : bridge::Endpoint {}; }

bool EditorBridge::apply (const RemoteControlSettings& s)
{
    stop();
    current = s;
    if (! s.enabled)
    {
        statusText = "Off";
        return true;
    }
    std::string why;
    const auto at = bridge::parseEndpoint (s.address.trim().toStdString() + ":" + std::to_string (s.port), why);
    const auto role = bridge::roleNamed (s.role.toStdString());
    bridge::AllowList allowed;
    for (const auto& cidr : juce::StringArray::fromTokens (s.allow, " ,;", {}))
        if (cidr.isNotEmpty() && ! allowed.add (cidr.toStdString(), why))
            break;
    if (why.empty() && allowed.empty())
        why = "the allow-list is empty: name the networks that may control the amplifiers";
    if (why.empty() && ! role)
        why = "the role is read, operate or engineer";
    if (why.empty() && ! log.isOpen())
        log.open (why);
    if (why.empty() && at)
    {
        server = std::make_unique<bridge::UdpServer> (allowed, log, [this] (const bridge::Endpoint& from, const char* data, std::size_t size) {
            if (bridge != nullptr)
                bridge->receive (from, data, size);
        });
        if (! server->listen (*at, why))
            server.reset();
    }
    if (! why.empty() || server == nullptr)
    {
        server.reset();
        statusText = "Not serving: " + juce::String (why);
        return false;
    }
    bridge = std::make_unique<bridge::Bridge> (
        *this, [this] (const bridge::Endpoint& to, const std::string& bytes) { server->sendTo (to, bytes); }, log,
        bridge::Bridge::Options { *role });
    bridge->onRemoteWrite = [this] (const juce::String& step, const juce::String& amplifier) {
        if (onRemoteWrite)
            onRemoteWrite (step, amplifier);
    };
    statusText = "Listening on udp " + juce::String (server->local().text()) + " as " + s.role + ", for "
        + juce::String (allowed.text()) + ". Remote writes are logged in " + juce::String (log.path()) + ".";
    return true;
}

std::vector<bridge::ServedAmp> EditorBridge::amplifiers() const
{
    std::vector<bridge::ServedAmp> list;
    bool heldListed = false;
    for (const auto& e : rack.entries())
    {
        bridge::ServedAmp a;
        a.name = e.info.identified ? juce::String (e.info.name) : juce::String ("?");
        a.modelIndex = e.info.modelIndex;
        a.session = e.open ? &rack.current() : nullptr;
        heldListed = heldListed || e.info.path == heldPath;
        list.push_back (a);
    }
    if (! heldListed && ! heldPath.empty())
        list.push_back ({ heldName, heldModel, false, nullptr, false });
    return list;
}

void EditorBridge::rackChanged()
{
    for (const auto& e : rack.entries())
        if (e.open && e.online)
        {
            heldPath = e.info.path;
            heldName = e.info.name;
            heldModel = e.info.modelIndex;
        }
    if (changed)
        changed();
}
} // namespace kr
