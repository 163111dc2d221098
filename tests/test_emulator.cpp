// krv-emulator's answers, driven over a real socket as the editor drives it.
#include "test_emulator_client.h"

#include "model/Nodes.h"
#include "model/PresetText.h"

#include <cmath>
#include <map>
#include <set>

using namespace krv::test;

namespace
{
/** The editor's side of the tree, holding what the emulator should hold. */
struct Mirror
{
    // Starts from the same default preset the emulator is expected to start with. The pointers
    // lead into root, so they are good for as long as this Mirror lives. The static_cast relies on
    // forEachParameterNode visiting nothing but CparamNodes.
    Mirror()
    {
        kr::buildAddresses (root);
        kr::readPresetText (root, kr::INIT_DATA);
        root.forEachParameterNode ([this] (kr::Cnode& n) { nodes.push_back (static_cast<kr::CparamNode*> (&n)); });
    }

    // The bytes of the node's present values. The size is passed explicitly because OSC pads with
    // zero bytes, and a plain C string would stop at the first one.
    static std::string packet (const kr::CparamNode& n)
    {
        auto p = n.makePacket (n.address);
        return std::string (p->data.data(), p->size);
    }

    /** What the editor's node does with the message. */
    static void apply (kr::CparamNode& n, const std::string& bytes)
    {
        // The received message reads straight from the caller's bytes, so they must stay alive
        // until receive has returned. Rounding and clamping are left to the node itself, which is
        // what makes it the yardstick for the emulator.
        osc::ReceivedMessage m (osc::ReceivedPacket (bytes.data(), bytes.size()));
        auto args = m.ArgumentStream();
        n.receive (args);
    }

    kr::Croot root;
    std::vector<kr::CparamNode*> nodes;
};

/** A set message for every parameter of a node: 0 in range between steps, 1 above the
    range, 2 below it (and a word that matches no choice). */
std::string setMessage (const kr::CparamNode& n, int variant)
{
    // Built from the node's own parameter descriptions, so the message has the right count and
    // types whatever the node is. What varies is whether the values fit.
    Osc m (n.address.c_str());
    for (int k = 0; k < n.paramCount(); ++k)
    {
        const kr::Cparam& p = *n.param (k);
        const float low = p.lowValue;
        // Logarithmic parameters keep their top value in ceiling; the other kinds that use it here
        // have it in highOrStep.
        const float high = p.kind == kr::PARAM_LOG ? p.ceiling : p.highOrStep;
        switch (p.kind)
        {
            case kr::PARAM_CHOICE:
            {
                // The last choice shows that the whole list is known. With "XYZ" added it is a
                // word that merely begins like a valid choice.
                const std::string last = (*p.choices)[p.choices->count - 1];
                m << (variant == 0 ? last : variant == 1 ? last + "XYZ"
                                                         : std::string ("NOPE"))
                         .c_str();
                break;
            }
            case kr::PARAM_INT:
                m << (osc::int32) (variant == 0 ? 37 : variant == 1 ? 500
                                                                    : -5);
                break;
            default:
                // The odd fraction and offset keep the value off round steps: a range of 0 to 100
                // would give 33.7123. The other two variants lie far outside, for that range at
                // 1001 and -1000.
                m << (variant == 0 ? low + (high - low) * 0.337f + 0.0123f : variant == 1 ? high * 10.0f + 1.0f
                                                                                          : low - 1000.0f);
                break;
        }
    }
    return m.bytes();
}

// The members are built in the order they are declared, and that order is needed: the directory,
// the emulator in it, the wait until it is ready, and then the client that connects to its socket.
// The checks sit in SetUp because a fatal assertion can't be used in a constructor.
struct EmulatorTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (ready) << emulator.errors();
        ASSERT_TRUE (amp.connected);
    }

    TempDir dir;
    Emulator emulator { dir.path, {} };
    bool ready = emulator.waitReady();
    Client amp { emulator.socketPath };
    Mirror mirror;
};
} // namespace

TEST (EmulatorDevice, DescriptorAndSocketFollowTheBusSettings)
{
    struct Case
    {
        const char* usbId;
        std::vector<std::string> args;
        unsigned vendor, product;
        const char* string4;
    };
    // Without a USB id, or with one that can't be read, the default ids must appear; a readable
    // one is taken as hexadecimal. The model number selects the product name.
    const Case cases[] = {
        { nullptr, {}, 0x1209, 0x4B52, "AP-KRV400X" },
        { "abcd:0042", { "--model", "2" }, 0xABCD, 0x0042, "AP-KRV800X" },
        { "not-an-id", { "--model", "0" }, 0x1209, 0x4B52, "AP-KRV200X" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.string4);
        TempDir dir;
        const std::string bus = dir.path + "/vhid/bus"; // missing: the emulator creates it
        std::vector<std::string> env { "KRSERIES_VHID_DIR=" + bus };
        // Left out for a null id, so the first row tests the variable being absent and the last
        // one its being unreadable.
        if (c.usbId != nullptr)
            env.push_back (std::string ("KRSERIES_USB_ID=") + c.usbId);
        Emulator emulator (dir.path, c.args, env);
        ASSERT_TRUE (emulator.waitReady()) << emulator.errors();
        EXPECT_EQ (emulator.socketPath, bus + "/amp0.sock");
        struct stat info
        {};
        ASSERT_EQ (::stat (bus.c_str(), &info), 0);
        // The directory the emulator creates must be open to its owner alone.
        EXPECT_EQ (info.st_mode & 0777, 0700u);

        Client amp (emulator.socketPath);
        const auto& d = amp.descriptor;
        // The descriptor is 32 bytes: four letters, the vendor and product ids with the low byte
        // first, then the name filled up with zeros.
        ASSERT_EQ (d.size(), 32u);
        EXPECT_EQ (d.substr (0, 4), "KRVH");
        // Without the casts a byte above 127 would be negative where char is signed and would
        // spoil the upper bits. For abcd the bytes are CD and AB, and 0xCD | 0xAB << 8 gives
        // 0xABCD.
        EXPECT_EQ ((unsigned char) d[4] | (unsigned char) d[5] << 8, c.vendor);
        EXPECT_EQ ((unsigned char) d[6] | (unsigned char) d[7] << 8, c.product);
        // Reads the name up to its first zero byte; the next check then makes sure that nothing
        // but zeros follows it.
        EXPECT_EQ (std::string (d.c_str() + 8), c.string4);
        EXPECT_EQ (d.find_first_not_of ('\0', 8 + std::strlen (c.string4)), std::string::npos);
    }
}

TEST (EmulatorDevice, InfoCarriesNameFirmwareAndModel)
{
    TempDir dir;
    Emulator emulator (dir.path, { "--model", "0", "--name", "STAGE-L" });
    ASSERT_TRUE (emulator.waitReady()) << emulator.errors();
    Client amp (emulator.socketPath);
    const auto info = amp.ask (Osc ("/info"));
    ASSERT_EQ (info.address, "/info");
    ASSERT_EQ (info.tags, "ssi");
    EXPECT_EQ (info.s (0), "STAGE-L");
    // The firmware text is free to change, so it just has to be there.
    EXPECT_FALSE (info.s (1).empty());
    EXPECT_EQ (info.i (2), 0);
}

TEST_F (EmulatorTest, EveryParameterNodeAnswersQueriesAndSetsAsTheEditorsNodes)
{
    // Guards the loops below: a node missing from the list would otherwise go untested without a
    // word.
    ASSERT_EQ (mirror.nodes.size(), (std::size_t) kr::parameterNodeCount);
    // Start-up values are the built-in default.
    for (auto* n : mirror.nodes)
        EXPECT_EQ (amp.ask (Osc (n->address.c_str())).raw, Mirror::packet (*n)) << n->address;

    // Each message goes both to the emulator and to the editor's own node, and the answers must
    // match byte for byte. No expected values are written down: the test holds the two sides to
    // the same rounding, clamping and treatment of unknown words.
    for (int variant = 0; variant < 3; ++variant)
    {
        for (auto* n : mirror.nodes)
        {
            const auto message = setMessage (*n, variant);
            amp.sendRaw (report (message));
            // Applied for every message, since the next variant and the final queries build on the
            // values left by this one.
            Mirror::apply (*n, message);
            const auto reply = amp.next();
            ASSERT_TRUE (reply) << n->address;
            EXPECT_EQ (reply->raw, Mirror::packet (*n)) << n->address << " variant " << variant;
        }
    }
    // The values stay.
    for (auto* n : mirror.nodes)
        EXPECT_EQ (amp.ask (Osc (n->address.c_str())).raw, Mirror::packet (*n)) << n->address;
}

TEST_F (EmulatorTest, SetsAreSteppedAndClamped)
{
    // 20 is above the range and comes back as its top, 12.
    auto reply = amp.ask (Osc ("/channel/1/xover/gain") << 20.0f);
    EXPECT_FLOAT_EQ (reply.f (0), 12.0f);

    // The delay moves in steps of 0.01 ms, so 1.234 becomes 1.23.
    reply = amp.ask (Osc ("/channel/1/delay") << 1.234f << (osc::int32) 180);
    EXPECT_NEAR (reply.f (0), 1.23f, 1e-4f);
    EXPECT_EQ (reply.i (1), 180);

    // 19 Hz rises to the lowest frequency, 20. The gain has half-dB steps, and -3.4 is nearer to
    // -3.5 than to -3.0. A Q of 0.05 rises to 0.1.
    reply = amp.ask (Osc ("/channel/2/peq/3") << "LS12" << 19.0f << -3.4f << 0.05f);
    EXPECT_EQ (reply.s (0), "LS12");
    EXPECT_FLOAT_EQ (reply.f (1), 20.0f);
    EXPECT_FLOAT_EQ (reply.f (2), -3.5f);
    EXPECT_NEAR (reply.f (3), 0.1f, 1e-6f);

    // The first and last values are below their ranges and the middle one is above, so each is
    // pulled to its own limit.
    reply = amp.ask (Osc ("/channel/1/limiter") << 0.0f << 5000.0f << -1.0f);
    EXPECT_NEAR (reply.f (0), 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ (reply.f (1), 4000.0f);
    EXPECT_FLOAT_EQ (reply.f (2), 0.0f);
}

TEST_F (EmulatorTest, RejectedSetsAreAnsweredWithTheUnchangedValues)
{
    // In turn: a number where a word belongs, too few arguments, too many, and a number for the
    // mode, which is set by word.
    const std::vector<std::pair<const char*, std::string>> bad = {
        { "/channel/1/peq/1", (Osc ("/channel/1/peq/1") << 100.0f << 100.0f << 1.0f << 1.0f).bytes() },
        { "/channel/2/deq/1/time", (Osc ("/channel/2/deq/1/time") << 100.0f).bytes() },
        { "/channel/1/limiter", (Osc ("/channel/1/limiter") << 1.0f << 2.0f << 3.0f << 4.0f).bytes() },
        { "/ampmode", (Osc ("/ampmode") << (osc::int32) 3).bytes() },
    };
    for (const auto& [address, message] : bad)
    {
        // Taken just before the set, so it also covers whatever state the emulator is in by then.
        const auto before = amp.ask (Osc (address)).raw;
        amp.sendRaw (report (message));
        const auto reply = amp.next();
        ASSERT_TRUE (reply) << address;
        EXPECT_EQ (reply->raw, before) << address;
        // Asked once more, because a correct answer alone wouldn't show that the stored values
        // were left alone.
        EXPECT_EQ (amp.ask (Osc (address)).raw, before) << address;
    }
}

TEST_F (EmulatorTest, OtherAddressesAreEchoedUnchanged)
{
    // None of these names a parameter node; /channel/1/peq/9 is one past the eight bands. The
    // reply is compared as raw bytes, so types and padding must survive as well.
    const std::string messages[] = {
        (Osc ("/gain") << 1.5f << -2.0f << (osc::int32) 3 << (osc::int32) 4).bytes(),
        (Osc ("/nothing/here") << "x").bytes(),
        Osc ("/channel/1/peq/9").bytes(),
        (Osc ("/channel/1/p/3") << "PEQ" << 1.0f << 1.0f << 1.0f).bytes(), // not an exact address
        (Osc ("/power") << "ON").bytes(),
    };
    for (const auto& m : messages)
    {
        amp.sendRaw (report (m));
        const auto reply = amp.next();
        ASSERT_TRUE (reply);
        EXPECT_EQ (reply->raw, m);
    }
}

TEST_F (EmulatorTest, MalformedReportsDoNotDisturbTheValidOnes)
{
    // Builds a 64-byte report: byte 1 holds the length and the packet starts at byte 2, which
    // leaves room for 62 bytes. The length is given apart from the body so that the two can
    // disagree.
    auto withLength = [] (int length, const std::string& body) {
        std::string r (64, '\0');
        r[1] = (char) length;
        std::memcpy (r.data() + 2, body.data(), std::min<std::size_t> (body.size(), 62));
        return r;
    };
    const std::string info = Osc ("/info").bytes();
    const std::vector<std::string> bad = {
        std::string ("\0\x08/info\0\0\0,\0\0\0", 14), // too short for a report
        std::string (100, '/'),                       // too long
        std::string(),                                // empty datagram
        withLength (0, info),                         // no packet
        withLength (63, info),                        // longer than a report can carry
        withLength (255, info),
        withLength (6, info),                                      // not a multiple of 4
        withLength (8, "xinfo\0\0\0,\0\0\0"),                      // no leading "/"
        withLength (4, "/inf"),                                    // address without its end
        withLength (12, std::string ("/info\0\0\0,iii", 12)),      // arguments beyond the packet
        withLength (16, std::string ("/x\0\0,s\0\0abcdefgh", 16)), // string without its end
        withLength (16, std::string ("#bundle\0\0\0\0\0\0\0\0\1", 16)),
    };
    // Each bad report is followed by a valid set whose delay value is a running number. If a bad
    // one were answered, or upset the report after it, the numbers read back below would no longer
    // run 1, 2, 3 and so on.
    int query = 0;
    for (const auto& b : bad)
    {
        amp.sendRaw (b);
        amp.send (Osc ("/channel/1/delay") << (float) ++query << (osc::int32) 0);
    }
    for (int k = 1; k <= query; ++k)
    {
        const auto reply = amp.next();
        ASSERT_TRUE (reply) << k;
        EXPECT_EQ (reply->address, "/channel/1/delay");
        EXPECT_FLOAT_EQ (reply->f (0), (float) k);
    }
    EXPECT_TRUE (amp.quiet());

    // Random packets behind a valid framing: still alive and answering afterwards.
    std::srand (7);
    for (int k = 0; k < 3000; ++k)
    {
        std::string body (60, '\0');
        // About a quarter of the bytes are forced to zero, so that strings end now and then and
        // the parser gets past the address.
        for (auto& c : body)
            c = (char) (std::rand() % 4 == 0 ? 0 : std::rand());
        body[0] = '/';
        // Lengths run from 4 to 60 in steps of 4, so the framing is acceptable and the packet
        // itself is put to the test.
        amp.sendRaw (withLength (4 * (1 + std::rand() % 15), body));
        // Reading now and then keeps the answers from piling up in the socket.
        if (k % 100 == 0)
            while (amp.datagram (0ms)) {} // whatever the random messages were answered with
    }
    // Waits for 200 ms of silence, so that the answer to the query below can't be mistaken for a
    // late one to the random packets.
    while (amp.datagram (200ms)) {}
    EXPECT_EQ (amp.ask (Osc ("/info")).address, "/info");
}

TEST_F (EmulatorTest, MeterStreamRunsForTheRequestedTimeRenewsAndStopsOffline)
{
    const auto start = Clock::now();
    amp.send (Osc ("/meter") << 0.4f);
    auto first = amp.next (2000ms, true);
    ASSERT_TRUE (first);
    ASSERT_EQ (first->address, "/meter");
    ASSERT_EQ (first->tags, "ffff");
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (first->f ((std::size_t) k) >= 0.0f && first->f ((std::size_t) k) <= 1.0f);

    int meters = 1;
    // Ends after 600 ms without a message. Counting began at 1 for the meter message already read.
    while (auto m = amp.next (600ms, true))
        meters += m->address == "/meter";
    // The bounds are wide on purpose, since a busy machine can delay messages.
    EXPECT_GE (meters, 3); // about eight, every 50 ms for 0.4 s
    EXPECT_LE (meters, 10);
    EXPECT_TRUE (amp.quiet (300ms)); // and then it has ended
    EXPECT_GT (Clock::now() - start, 400ms);

    // A new request before the end renews the stream.
    const auto renewStart = Clock::now();
    // The second request comes after 200 ms and asks for 0.6 s, so the stream should run to about
    // 0.8 s. The first request alone would end at 0.3 s, well short of the 0.55 s demanded below.
    amp.send (Osc ("/meter") << 0.3f);
    std::this_thread::sleep_for (200ms);
    amp.send (Osc ("/meter") << 0.6f);
    auto last = renewStart;
    while (auto m = amp.next (500ms, true))
        if (m->address == "/meter")
            last = Clock::now();
    EXPECT_GT (last - renewStart, 550ms);

    // "/offline" ends it at once, without an answer.
    amp.send (Osc ("/meter") << 10.0f);
    // Makes sure that the stream is really running before it is stopped.
    ASSERT_TRUE (amp.next (2000ms, true));
    amp.send (Osc ("/offline"));
    // Meters come every 50 ms, so a gap of 100 ms means that the stream has stopped; messages
    // already under way are read and dropped here.
    while (amp.datagram (100ms)) {}
    EXPECT_FALSE (amp.next (400ms, true));
}

TEST_F (EmulatorTest, LimitLightsFollowTheCrossoverGainAndLimiter)
{
    // Passes over meters and answers to sets until the next /peaklimit arrives. It returns nothing
    // once 1.5 s go by without a message.
    auto lights = [this]() -> std::optional<Msg> {
        while (auto m = amp.next (1500ms, true))
            if (m->address == "/peaklimit")
                return m;
        return std::nullopt;
    };
    for (const char* c : { "/channel/1", "/channel/2" })
    {
        // The highest crossover gain together with the lowest limiter threshold, on both channels,
        // so that the lights must come on.
        amp.ask (Osc ((std::string (c) + "/xover/gain").c_str()) << 12.0f);
        amp.ask (Osc ((std::string (c) + "/limiter").c_str()) << 0.1f << 20.0f << 0.0f);
    }
    amp.send (Osc ("/meter") << 5.0f);
    auto on = lights();
    ASSERT_TRUE (on);
    EXPECT_EQ (on->tags, "iiii");
    // Of the four values, the last two are the ones that light up here.
    EXPECT_EQ (on->args, (decltype (on->args) { 0, 0, 1, 1 }));

    for (const char* c : { "/channel/1", "/channel/2" })
    {
        // Sent without waiting for the answer, since the stream is running and the next message
        // could well be a meter. The lambda skips these answers later.
        amp.send (Osc ((std::string (c) + "/xover/gain").c_str()) << -12.0f);
        amp.send (Osc ((std::string (c) + "/limiter").c_str()) << 160.0f << 20.0f << 0.0f);
    }
    // The next /peaklimit message must already show all four lights off.
    auto off = lights();
    ASSERT_TRUE (off);
    EXPECT_EQ (off->args, (decltype (off->args) { 0, 0, 0, 0 }));
}

TEST_F (EmulatorTest, PresetSlotsNamesSaveAndLoad)
{
    for (int slot = 1; slot <= 20; ++slot)
    {
        // The query has the same three arguments as a save. Of the 20 slots, just the first has
        // content at the start.
        const auto name = amp.ask (Osc ("/preset/name") << (osc::int32) slot << (osc::int32) 0 << "DUMMY");
        ASSERT_EQ (name.tags, "iis");
        EXPECT_EQ (name.i (0), slot);
        EXPECT_EQ (name.s (2), slot == 1 ? "INIT_DATA" : "EMPTY");
    }

    // Store the current settings in slot 5.
    amp.ask (Osc ("/channel/1/peq/3") << "HS6" << 5000.0f << 6.5f << 2.0f);
    amp.ask (Osc ("/ampmode") << "BRIDGE");
    // Raw answers by address, taken after the edits: exactly what loading slot 5 must bring back.
    std::map<std::string, std::string> saved;
    for (auto* n : mirror.nodes)
        saved[n->address] = amp.ask (Osc (n->address.c_str())).raw;
    // The second argument goes out as 4 and comes back as 0.
    auto reply = amp.ask (Osc ("/preset/save") << (osc::int32) 5 << (osc::int32) 4 << "Live");
    EXPECT_EQ (reply.args, (decltype (reply.args) { 5, 0, std::string ("Live") }));
    EXPECT_EQ (amp.ask (Osc ("/preset/name") << (osc::int32) 5 << (osc::int32) 0 << "DUMMY").s (2), "Live");

    // Slot 1 and slots that do not exist refuse to store.
    for (int slot : { 1, 0, 21 })
    {
        reply = amp.ask (Osc ("/preset/save") << (osc::int32) slot << (osc::int32) 0 << "Nope");
        EXPECT_EQ (reply.address, "/preset/save");
        EXPECT_EQ (reply.i (0), 0) << slot;
    }
    EXPECT_EQ (amp.ask (Osc ("/preset/name") << (osc::int32) 1 << (osc::int32) 0 << "DUMMY").s (2), "INIT_DATA");

    // Loading slot 5 after other edits: every parameter node first, then the reply.
    amp.ask (Osc ("/channel/1/peq/3") << "OFF" << 20.0f << 0.0f << 1.0f);
    // Moves two nodes away from what was stored, so a load that sends the current values and not
    // the saved ones would be caught.
    amp.ask (Osc ("/channel/2/delay") << 100.0f << (osc::int32) 180);
    // Collects node messages until the reply to the load itself arrives, which marks the end. It
    // returns an empty message if the emulator falls silent first. Clear the map before each use,
    // or nodes of an earlier load count as sent twice.
    auto load = [this] (int slot, std::map<std::string, std::string>& got) {
        amp.send (Osc ("/preset/load") << (osc::int32) slot << (osc::int32) 0 << "x");
        for (;;)
        {
            auto m = amp.next();
            if (! m || m->address == "/preset/load")
                return m;
            EXPECT_EQ (got.count (m->address), 0u) << m->address << " sent twice";
            got[m->address] = m->raw;
        }
    };
    std::map<std::string, std::string> got;
    auto done = load (5, got);
    ASSERT_TRUE (done);
    EXPECT_EQ (done->args, (decltype (done->args) { 5, 0, std::string ("Live") }));
    // Comparing whole maps catches a missing node, an extra one and a wrong value alike.
    EXPECT_EQ (got, saved);

    // Slot 1 is the built-in default.
    got.clear();
    done = load (1, got);
    ASSERT_TRUE (done);
    EXPECT_EQ (done->args, (decltype (done->args) { 1, 0, std::string ("INIT_DATA") }));
    ASSERT_EQ (got.size(), mirror.nodes.size());
    // The mirror was never changed in this test, so it still holds the default preset.
    for (auto* n : mirror.nodes)
        EXPECT_EQ (got[n->address], Mirror::packet (*n)) << n->address;

    // An empty slot loads nothing.
    got.clear();
    // The reply must come without any node messages before it, and with 0 for the slot.
    done = load (7, got);
    ASSERT_TRUE (done);
    EXPECT_TRUE (got.empty());
    EXPECT_EQ (done->i (0), 0);
}

TEST_F (EmulatorTest, LockNeverRevealsItsCode)
{
    // The first character lands in the lowest byte: 'a' is 0x61 and 'd', 0x64, ends up on top.
    EXPECT_EQ (packCode ("abcd"), 0x64636261);
    const int stars = packCode ("****");
    struct Step
    {
        const char* command;
        const char* code;
        int answer;
    };
    // The rows form one sequence: each starts from the lock state its predecessor left, so they
    // can't be reordered. 0 means unlocked. Once locked, a refused command is answered with stars,
    // even when /lock is repeated with the right code.
    const Step steps[] = {
        { "/unlock", "abcd", 0 },               // not locked
        { "/lock", "abcd", packCode ("abcd") }, // locks
        { "/lock", "wxyz", stars },             // already locked
        { "/lock", "abcd", stars },
        { "/unlock", "wxyz", stars },                             // wrong code
        { "/unlock", "abcd", 0 },                                 // right code
        { "/lock", "\xe4\xf6\xfc!", packCode ("\xe4\xf6\xfc!") }, // bytes above 127 are signed
        { "/unlock", "\xe4\xf6\xfc!", 0 },
    };
    for (const auto& s : steps)
    {
        const auto reply = amp.ask (Osc (s.command) << (osc::int32) packCode (s.code));
        // /unlock is answered under /lock too, so the address doesn't tell which command was sent.
        EXPECT_EQ (reply.address, "/lock") << s.command << " " << s.code;
        ASSERT_EQ (reply.tags, "i");
        EXPECT_EQ (reply.i (0), s.answer) << s.command << " " << s.code;
    }
}

TEST_F (EmulatorTest, RenameKeepsTenCharacters)
{
    // The limit counts characters, not bytes, so a character of two bytes is never cut in half.
    // NEW-NAME-TOO-LONG keeps its first ten, NEW-NAME-T. A line break becomes a blank.
    const std::pair<std::string, std::string> cases[] = {
        { "FOH-LEFT", "FOH-LEFT" },
        { "NEW-NAME-TOO-LONG", "NEW-NAME-T" },
        { "\xc3\x84mp-Zw\xc3\xb6lf-Lang", "\xc3\x84mp-Zw\xc3\xb6lf-" }, // ten characters, twelve bytes
        { "a\nb", "a b" },
    };
    for (const auto& [sent, kept] : cases)
    {
        const auto reply = amp.ask (Osc ("/ampname") << sent.c_str());
        EXPECT_EQ (reply.address, "/ampname");
        EXPECT_EQ (reply.s (0), kept);
        // The name must also be stored, not just returned, so it is read again through /info.
        EXPECT_EQ (amp.ask (Osc ("/info")).s (0), kept);
    }
}

TEST_F (EmulatorTest, OnlineIsAnsweredWithTheSpeakerLoadOnly)
{
    amp.send (Osc ("/online"));
    const auto speaker = amp.next();
    ASSERT_TRUE (speaker);
    EXPECT_EQ (speaker->address, "/speaker");
    EXPECT_EQ (speaker->args, (decltype (speaker->args) { 8 }));
    // /online gets no answer of its own; the speaker message is all that follows.
    EXPECT_TRUE (amp.quiet());
}

TEST_F (EmulatorTest, ConnectionsAreServedIndependently)
{
    // A second client next to the fixture's. Both must go on working while other connections
    // misbehave.
    Client second (emulator.socketPath);
    ASSERT_TRUE (second.connected);
    {
        Client vanishes (emulator.socketPath); // connects and goes at once
    }
    {
        // Leaves without reading, so the emulator may find the connection closed when it tries to
        // answer.
        Client leavesEarly (emulator.socketPath);
        leavesEarly.send (Osc ("/info"));
    }
    // A peer that sends but never reads fills its socket and then its queue.
    Client neverReads (emulator.socketPath);
    // Sent past the client class, with results ignored, because failures are expected once the
    // socket is full. MSG_DONTWAIT keeps the test from hanging then, and MSG_NOSIGNAL prevents a
    // signal should the emulator close the connection. The client stays open to the end, so its
    // backlog lasts through the checks below.
    for (int k = 0; k < 6000; ++k)
        ::send (neverReads.fd, report (Osc ("/info").bytes()).data(), 64, MSG_NOSIGNAL | MSG_DONTWAIT);

    for (int k = 0; k < 5; ++k)
    {
        // The two clients take turns and use different addresses, so an answer sent to the wrong
        // one would show.
        amp.send (Osc ("/channel/1/delay") << (float) k << (osc::int32) 0);
        second.send (Osc ("/channel/2/delay") << (float) k << (osc::int32) 180);
    }
    for (int k = 0; k < 5; ++k)
    {
        // Each client must receive its own answers in the order it sent the sets.
        auto a = amp.next(), b = second.next();
        ASSERT_TRUE (a && b);
        EXPECT_EQ (a->address, "/channel/1/delay");
        EXPECT_EQ (b->address, "/channel/2/delay");
        EXPECT_FLOAT_EQ (a->f (0), (float) k);
        EXPECT_FLOAT_EQ (b->f (0), (float) k);
    }
    // Nothing may be left over, which also rules out copies of the other client's answers.
    EXPECT_TRUE (amp.quiet (200ms));
    EXPECT_TRUE (second.quiet (200ms));
}

TEST (EmulatorStrictLinked, LeavesChannelTwoUnansweredWhileTheModeLinksTheChannels)
{
    TempDir dir;
    Emulator emulator { dir.path, { "--strict-linked" } };
    ASSERT_TRUE (emulator.waitReady()) << emulator.errors();
    Client amp { emulator.socketPath };
    ASSERT_TRUE (amp.connected);

    struct Row
    {
        const char* mode;
        const char* address;
        bool answered;
    };
    // The rows share one emulator and run in order. Channel 2 falls silent in STEREO and BRIDGE,
    // while channel 1 still answers in STEREO; DUAL and BIAMP1 leave channel 2 on its own.
    const Row rows[] = {
        { "DUAL", "/channel/2/peq/1", true },
        { "STEREO", "/channel/1/peq/1", true },
        { "STEREO", "/channel/2/peq/1", false },
        { "BRIDGE", "/channel/2/peq/2", false },
        { "BIAMP1", "/channel/2/peq/2", true },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (std::string (r.mode) + " " + r.address);
        EXPECT_EQ (amp.ask (Osc ("/ampmode") << r.mode).s (0), r.mode);
        const std::string before = amp.ask (Osc (r.address)).raw; // a query is always answered
        // Rows that expect silence send 6 dB instead of 3. The first row has already set channel
        // 2's band 1 to 3 dB, so sending 3 again in STEREO would hide a set that was wrongly
        // carried out.
        amp.send (Osc (r.address) << "PEQ" << 1000.0f << (r.answered ? 3.0f : 6.0f) << 1.0f);
        if (r.answered)
        {
            const auto reply = amp.next();
            ASSERT_TRUE (reply);
            EXPECT_EQ (reply->address, r.address);
            EXPECT_FLOAT_EQ (reply->f (2), 3.0f);
        }
        else
        {
            // Silence alone isn't enough: the query after it shows that the set was dropped and
            // not just left unanswered.
            EXPECT_TRUE (amp.quiet());
            EXPECT_EQ (amp.ask (Osc (r.address)).raw, before) << "and nothing changed";
        }
        EXPECT_EQ (amp.ask (Osc ("/channel/1/delay")).address, "/channel/1/delay"); // still there
    }
}
