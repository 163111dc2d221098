#include "Amplifier.h"

#include "model/AmpMode.h"

#include "Settings.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <cmath>

namespace krv
{
namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float maxMeterSeconds = 3600.0f;

// Peak output voltage of each model at full input, before the limiter.
constexpr float fullScaleVolts[] = { 80.0f, 113.0f, 160.0f };

/** Writes one OSC message into a 64-byte packet. */
class Builder
{
public:
    explicit Builder (const char* address) : stream (packet.data.data(), kr::OscPacket::capacity)
    {
        stream << osc::BeginMessage (address);
    }
    template <typename T>
    Builder& operator<< (T v)
    {
        stream << v;
        return *this;
    }
    kr::OscPacket done()
    {
        stream << osc::EndMessage;
        packet.size = stream.Size();
        return packet;
    }

private:
    kr::OscPacket packet;
    osc::OutboundPacketStream stream;
};

kr::OscPacket slotMessage (const char* address, int slot, const std::string& name)
{
    return (Builder (address) << (osc::int32) slot << (osc::int32) 0 << name.c_str()).done();
}

kr::OscPacket lockMessage (int code) { return (Builder ("/lock") << (osc::int32) code).done(); }

/** The first argument as an int32, if there is one of that type. */
std::optional<int> firstInt (const osc::ReceivedMessage& m)
{
    if (m.ArgumentCount() == 0 || ! m.ArgumentsBegin()->IsInt32())
        return std::nullopt;
    return m.ArgumentsBegin()->AsInt32Unchecked();
}

/** Slot, ignored int32 and name: the form of the three preset commands. */
bool readSlotMessage (const osc::ReceivedMessage& m, int& slot, std::string& name)
{
    try
    {
        auto args = m.ArgumentStream();
        osc::int32 s = 0, unused = 0;
        const char* text = nullptr;
        args >> s >> unused >> text >> osc::EndMessage;
        slot = s;
        name = text;
        return true;
    }
    catch (const osc::Exception&)
    {
        return false;
    }
}
} // namespace

const int hiddenLockCode = packLockCode ("****");

int packLockCode (const char* c)
{
    // Each byte is taken as a signed 8-bit value and widened, as the editor does.
    auto b = [c] (int k) { return (std::uint32_t) (std::int32_t) (signed char) c[k]; };
    return (int) (b (0) | (b (1) << 8) | (b (2) << 16) | (b (3) << 24));
}

std::string fitText (const std::string& text, std::size_t maxChars, std::size_t maxBytes)
{
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = (unsigned char) text[i];
        std::size_t len = 1;
        if (lead >= 0xF0)
            len = 4;
        else if (lead >= 0xE0)
            len = 3;
        else if (lead >= 0xC0)
            len = 2;
        len = std::min (len, text.size() - i);
        if (chars == maxChars || out.size() + len > maxBytes)
            break;
        if (len == 1 && (lead < 0x20 || lead == 0x7F))
            out += ' ';
        else
            out.append (text, i, len);
        i += len;
        ++chars;
    }
    return out;
}

//==============================================================================
Amplifier::Amplifier (int modelIndex, const std::string& ampName)
    : model (modelIndex), name (fitText (ampName, nameChars, nameBytes)), startTime (Clock::now())
{
    kr::buildAddresses (root);
    root.forEachParameterNode ([this] (kr::Cnode& n) {
        parameterNodes[n.address] = static_cast<kr::CparamNode*> (&n);
    });
    slots[1].used = true;
    slots[1].name = initName;
    slots[1].settings = defaultSettings();
    readSettings (root, slots[1].settings);
}

kr::CparamNode* Amplifier::findParameterNode (const std::string& address) const
{
    auto it = parameterNodes.find (address);
    return it == parameterNodes.end() ? nullptr : it->second;
}

void Amplifier::appendAllParameters (std::vector<kr::OscPacket>& out) const
{
    const_cast<kr::Croot&> (root).forEachParameterNode ([&out] (kr::Cnode& n) {
        out.push_back (*static_cast<kr::CparamNode&> (n).makePacket (n.address));
    });
}

Amplifier::Result Amplifier::handle (const char* data, std::size_t size, Session& session,
                                     Clock::time_point now, std::vector<kr::OscPacket>& out)
{
    Result result;
    try
    {
        osc::ReceivedPacket packet (data, size);
        if (! packet.IsMessage())
            return result;
        osc::ReceivedMessage message (packet);
        result.parsed = true;
        const std::string address = message.AddressPattern();

        if (address == "/online")
        {
            if (powerOffAfterMs >= 0)
                session.powerOffAt = now + std::chrono::milliseconds (powerOffAfterMs);
            out.push_back ((Builder ("/speaker") << (osc::int32) speakerLoad).done());
            return result;
        }
        if (address == "/offline")
        {
            session.meterOn = false;
            session.powerOffAt.reset();
            return result;
        }
        if (strictLinked && message.ArgumentCount() > 0 && address.rfind ("/channel/2/", 0) == 0
            && kr::linksChannels (kr::ampModeOf (root)))
            return result; // left unanswered
        reply (session, message, address, now, out, data, size);
        result.replied = true;
    }
    catch (const osc::Exception&)
    {
        // A malformed packet, or an answer that does not fit: nothing more is sent.
    }
    return result;
}

void Amplifier::reply (Session& session, const osc::ReceivedMessage& m, const std::string& address,
                       Clock::time_point now, std::vector<kr::OscPacket>& out, const char* data,
                       std::size_t size)
{
    if (auto* node = findParameterNode (address))
    {
        // A query has no arguments; a set is applied with the node's own ranges and
        // steps. A set the node rejects changes nothing; either way the answer is
        // the node's values as they now are.
        if (m.ArgumentCount() > 0)
        {
            try
            {
                auto args = m.ArgumentStream();
                node->receive (args);
                dirty = true;
            }
            catch (const osc::Exception&)
            {
            }
        }
        out.push_back (*node->makePacket (address));
        return;
    }

    if (address == "/info")
    {
        out.push_back ((Builder ("/info") << name.c_str() << firmware << (osc::int32) model).done());
    }
    else if (address == "/meter")
    {
        if (m.ArgumentCount() == 1 && m.ArgumentsBegin()->IsFloat())
            startMeter (session, m.ArgumentsBegin()->AsFloatUnchecked(), now, out);
        else
            appendMeter (session, now, out); // answered; the stream is left as it is
    }
    else if (address == "/speaker")
    {
        out.push_back ((Builder ("/speaker") << (osc::int32) speakerLoad).done());
    }
    else if (address == "/ampname")
    {
        if (m.ArgumentCount() == 1 && m.ArgumentsBegin()->IsString())
        {
            name = fitText (m.ArgumentsBegin()->AsStringUnchecked(), nameChars, nameBytes);
            dirty = true;
        }
        out.push_back ((Builder ("/ampname") << name.c_str()).done());
    }
    else if (address == "/lock" || address == "/unlock")
    {
        const bool locked = lockCode != 0;
        const auto code = m.ArgumentCount() == 1 ? firstInt (m) : std::nullopt;
        int answer = locked ? hiddenLockCode : 0;
        if (code && address == "/lock" && ! locked && *code != 0)
        {
            lockCode = answer = *code;
            dirty = true;
        }
        else if (code && address == "/unlock" && locked && *code == lockCode)
        {
            lockCode = answer = 0;
            dirty = true;
        }
        out.push_back (lockMessage (answer));
    }
    else if (address == "/preset/name")
    {
        const int slot = firstInt (m).value_or (0);
        const bool valid = slot >= 1 && slot <= slotCount && slots[(std::size_t) slot].used;
        out.push_back (slotMessage ("/preset/name", slot, valid ? slots[(std::size_t) slot].name : emptyName));
    }
    else if (address == "/preset/save")
    {
        int slot = 0;
        std::string presetName;
        if (! readSlotMessage (m, slot, presetName))
            slot = 0;
        presetName = fitText (presetName, presetNameBytes, presetNameBytes);
        if (slot >= 2 && slot <= slotCount)
        {
            auto& s = slots[(std::size_t) slot];
            s.used = true;
            s.name = presetName;
            s.settings = writeSettings (root);
            dirty = true;
        }
        else
        {
            slot = 0; // slot 1 is read-only; others do not exist
        }
        out.push_back (slotMessage ("/preset/save", slot, presetName));
    }
    else if (address == "/preset/load")
    {
        const int slot = firstInt (m).value_or (0);
        if (slot >= 1 && slot <= slotCount && slots[(std::size_t) slot].used)
        {
            const auto& s = slots[(std::size_t) slot];
            readSettings (root, s.settings);
            dirty = true;
            appendAllParameters (out);
            out.push_back (slotMessage ("/preset/load", slot, s.name));
        }
        else
        {
            out.push_back (slotMessage ("/preset/load", 0, emptyName));
        }
    }
    else
    {
        // Anything else comes back as it was.
        kr::OscPacket echo;
        std::copy (data, data + std::min (size, echo.capacity), echo.data.begin());
        echo.size = std::min (size, echo.capacity);
        out.push_back (echo);
    }
}

//==============================================================================
void Amplifier::startMeter (Session& session, float seconds, Clock::time_point now,
                            std::vector<kr::OscPacket>& out)
{
    appendMeter (session, now, out);
    if (! (seconds > 0.0f))
    {
        session.meterOn = false;
        return;
    }
    seconds = std::min (seconds, maxMeterSeconds);
    session.meterOn = true;
    session.meterEnd = now + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<float> (seconds));
    session.nextMeter = now + meterPeriod;
}

std::array<float, 4> Amplifier::levels (Clock::time_point now, std::array<int, 4>& lights) const
{
    const float t = std::chrono::duration<float> (now - startTime).count();
    // A slow test tone on each input, sweeping between -44 and -4 dB full scale.
    const float inDb[2] = { -24.0f + 20.0f * std::sin (2.0f * pi * t / 9.0f),
                            -24.0f + 20.0f * std::sin (2.0f * pi * t / 13.0f + 1.0f) };
    std::array<float, 4> result {};
    const float fullScale = fullScaleVolts[std::clamp (model, 0, 2)];
    for (int c = 0; c < 2; ++c)
    {
        const float in = std::pow (10.0f, inDb[c] / 20.0f);
        const auto& ch = *root.channel[c];
        const float volts = in * fullScale * std::pow (10.0f, ch.xover->gain->gain->getValue() / 20.0f);
        const float threshold = ch.limiter->thres->getValue();
        result[(std::size_t) c] = in;
        result[(std::size_t) c + 2] = std::min (std::min (volts, threshold) / fullScale, 1.0f);
        lights[(std::size_t) c] = in >= 1.0f ? 1 : 0;
        lights[(std::size_t) c + 2] = volts > threshold ? 1 : 0;
    }
    return result;
}

void Amplifier::appendMeter (Session& session, Clock::time_point now, std::vector<kr::OscPacket>& out) const
{
    std::array<int, 4> lights {};
    const auto v = levels (now, lights);
    out.push_back ((Builder ("/meter") << v[0] << v[1] << v[2] << v[3]).done());
    if (lights != session.lights)
    {
        session.lights = lights;
        out.push_back ((Builder ("/peaklimit") << (osc::int32) lights[0] << (osc::int32) lights[1]
                                               << (osc::int32) lights[2] << (osc::int32) lights[3])
                           .done());
    }
}

void Amplifier::tick (Session& session, Clock::time_point now, std::vector<kr::OscPacket>& out)
{
    if (session.powerOffAt && now >= *session.powerOffAt)
    {
        session.powerOffAt.reset();
        session.meterOn = false; // an amplifier that is off measures nothing
        out.push_back ((Builder ("/power") << "OFF").done());
    }
    if (session.meterOn && now >= session.nextMeter)
    {
        if (now >= session.meterEnd)
        {
            session.meterOn = false;
            return;
        }
        appendMeter (session, now, out);
        session.nextMeter += meterPeriod;
        if (session.nextMeter <= now) // fell behind: keep the period, skip the missed ones
            session.nextMeter = now + meterPeriod;
    }
}

std::optional<Clock::time_point> Amplifier::nextEvent (const Session& session) const
{
    std::optional<Clock::time_point> next = session.powerOffAt;
    if (session.meterOn && (! next || session.nextMeter < *next))
        next = session.nextMeter;
    return next;
}
} // namespace krv
