#pragma once
// The editor's "Remote control (OSC)": the show-control bridge of the core serving the amplifiers
// of the editor's rack, over the settings the user chose (off by default). The amplifier the
// editor holds is driven through its session, so a remote write is a step of its history shown at
// once on the pages; the others are listed (offline: the editor holds one at a time), and the one
// held that has left the bus is gone. Message thread.
#include "app/PresetSettings.h"
#include "bridge/Bridge.h"
#include "bridge/UdpServer.h"
#include "session/Rack.h"

#include <functional>
#include <memory>

namespace kr
{
class EditorBridge : public bridge::ServedAmps, private Rack::Listener
{
public:
    explicit EditorBridge (Rack& rack);
    ~EditorBridge() override;

    /** Stops serving, and starts again with `settings` when they are on. False (the status says
        why) when they are on and the bridge cannot start. */
    bool apply (const RemoteControlSettings& settings);
    const RemoteControlSettings& settings() const { return current; }
    bool isServing() const { return bridge != nullptr; }
    /** Where it stands, for people: "Off", "Listening on udp 127.0.0.1:9420 ..." or why not. */
    const juce::String& status() const { return statusText; }
    /** Where it listens (the port chosen when 0 was asked); port 0 while not serving. */
    bridge::Endpoint local() const;

    /** Told after each remote write: "OSC 127.0.0.1: Crossover A gain", and the amplifier's name. */
    std::function<void (const juce::String& step, const juce::String& amplifier)> onRemoteWrite;

    std::vector<bridge::ServedAmp> amplifiers() const override;

private:
    void rackChanged() override;
    void sessionShown (AmpSession&) override { rackChanged(); }
    void stop();

    Rack& rack;
    RemoteControlSettings current;
    juce::String statusText = "Off";
    bridge::RemoteLog log;
    std::unique_ptr<bridge::UdpServer> server;
    std::unique_ptr<bridge::Bridge> bridge;
    // The amplifier the editor held last, kept as gone once it has left the bus.
    std::string heldPath;
    juce::String heldName;
    int heldModel = noModel;

    JUCE_DECLARE_NON_COPYABLE (EditorBridge)
};
} // namespace kr
