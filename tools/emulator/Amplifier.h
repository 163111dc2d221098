#pragma once
// The amplifier that krv-emulator plays: its parameter tree, name, lock, preset
// slots and level meters, and its answer to every OSC message. It knows nothing
// of sockets; the server hands it one packet at a time with the state of the
// connection the packet came from, and sends what it returns on that connection.
#include "model/Nodes.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace krv
{
using Clock = std::chrono::steady_clock;

/** What one connection asked for: its meter stream and its pending power-off. */
struct Session
{
    bool meterOn = false;
    Clock::time_point meterEnd {};
    Clock::time_point nextMeter {};
    std::array<int, 4> lights {}; // the lights last reported with "/peaklimit"
    std::optional<Clock::time_point> powerOffAt;
};

struct Slot
{
    bool used = false;
    std::string name;
    std::string settings; // preset text of the stored settings
};

/** The four-character code as the lock messages carry it: byte k is character k. */
int packLockCode (const char* fourChars);
/** The code the amplifier shows instead of its own: "****". */
extern const int hiddenLockCode;

/** Replaces control characters with blanks and cuts the text to at most `maxChars`
    UTF-8 characters and `maxBytes` bytes, never inside a character. */
std::string fitText (const std::string& text, std::size_t maxChars, std::size_t maxBytes);

class Amplifier
{
public:
    static constexpr int slotCount = 20;
    static constexpr int speakerLoad = 8;
    static constexpr std::size_t nameChars = 10;
    // Longest texts that keep every reply within a 60-byte packet.
    static constexpr std::size_t nameBytes = 31;       // "/info" ,ssi with the firmware text
    static constexpr std::size_t presetNameBytes = 27; // "/preset/..." ,iis
    static constexpr std::chrono::milliseconds meterPeriod { 50 };
    static constexpr const char* firmware = "EMU-1.0";
    static constexpr const char* initName = "INIT_DATA";
    static constexpr const char* emptyName = "EMPTY";

    Amplifier (int modelIndex, const std::string& ampName);

    struct Result
    {
        bool parsed = false;  // the packet was an OSC message
        bool replied = false; // a message with its address was sent back
    };

    /** Applies one received OSC packet and appends, in order, the packets to send
        back on its connection. Malformed packets change nothing and get no answer. */
    Result handle (const char* data, std::size_t size, Session& session, Clock::time_point now,
                   std::vector<kr::OscPacket>& out);

    /** Appends the session's due meter messages (and "/peaklimit" when a light
        changes) and the "/power" "OFF" when its time has come. */
    void tick (Session& session, Clock::time_point now, std::vector<kr::OscPacket>& out);
    /** When `tick` next has something to do for the session. */
    std::optional<Clock::time_point> nextEvent (const Session& session) const;

    /** The four meter amplitudes (input A, B, output A, B) and lights at a time. */
    std::array<float, 4> levels (Clock::time_point now, std::array<int, 4>& lights) const;

    /** Every parameter node's message, in tree order. */
    void appendAllParameters (std::vector<kr::OscPacket>& out) const;

    kr::CparamNode* findParameterNode (const std::string& address) const;

    kr::Croot root;
    int model;
    std::string name;
    int lockCode = 0;
    std::array<Slot, slotCount + 1> slots; // 1..20; slot 1 is the built-in default
    int powerOffAfterMs = -1;
    /** While the mode links the channels (Stereo, Bridge), channel 2's parameter messages with
        values are left unanswered and change nothing, as an amplifier may do that plays channel
        1 on both outputs. Queries are answered. */
    bool strictLinked = false;
    bool dirty = false; // settings, name, lock or slots changed since the last save

private:
    void reply (Session&, const osc::ReceivedMessage&, const std::string& address, Clock::time_point,
                std::vector<kr::OscPacket>&, const char* data, std::size_t size);
    void startMeter (Session&, float seconds, Clock::time_point now, std::vector<kr::OscPacket>&);
    void appendMeter (Session&, Clock::time_point now, std::vector<kr::OscPacket>&) const;

    std::unordered_map<std::string, kr::CparamNode*> parameterNodes;
    Clock::time_point startTime;
};
} // namespace krv
