#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include "model/Nodes.h"
#include "support/RecordingSink.h"

#include <cmath>
#include <cstring>

using namespace kr;

namespace
{
struct TreeTest : ::testing::Test
{
    TreeTest() { buildAddresses (root); }
    Croot root;

    Cnode& node (const char* path)
    {
        Cnode* n = root.findNode (path);
        if (n == nullptr)
            throw std::runtime_error (std::string ("no node ") + path);
        return *n;
    }
};

// An OSC message built with oscpack and handed to a node's receive.
struct Msg
{
    explicit Msg (const char* address) { stream << osc::BeginMessage (address); }
    template <typename T>
    Msg& operator<< (T v)
    {
        stream << v;
        return *this;
    }
    void deliverTo (Cnode& n)
    {
        stream << osc::EndMessage;
        osc::ReceivedPacket packet (stream.Data(), (osc::osc_bundle_element_size_t) stream.Size());
        osc::ReceivedMessage message (packet);
        auto args = message.ArgumentStream();
        n.receive (args);
    }
    char buffer[256];
    osc::OutboundPacketStream stream { buffer, sizeof (buffer) };
};

std::vector<int> indexesOf (Cnode& n)
{
    std::vector<int> v;
    for (auto* c = n.firstChildOrNull(); c != nullptr; c = n.nextSiblingOrNull (c))
        v.push_back (static_cast<Cparam*> (c)->index);
    return v;
}
} // namespace

TEST_F (TreeTest, ParameterNodesAreTheThirtyNineAddressesInTreeOrder)
{
    std::vector<std::string> expected { "/ampmode" };
    for (int c = 1; c <= 2; ++c)
    {
        const std::string ch = "/channel/" + std::to_string (c);
        for (int b = 1; b <= 8; ++b)
            expected.push_back (ch + "/peq/" + std::to_string (b));
        for (auto s : { "/xover/hp", "/xover/lp", "/xover/gain", "/deq/1/comp", "/deq/1/time", "/deq/1/filt",
                        "/deq/2/comp", "/deq/2/time", "/deq/2/filt", "/delay", "/limiter" })
            expected.push_back (ch + s);
    }
    std::vector<std::string> seen;
    root.forEachParameterNode ([&] (Cnode& n) {
        seen.push_back (n.address);
        EXPECT_EQ (n.addressLength, (int) n.address.size());
    });
    EXPECT_EQ (seen, expected);
    EXPECT_EQ ((int) seen.size(), parameterNodeCount);
    EXPECT_EQ (root.address, "");
    EXPECT_EQ (node ("channel/1/peq/3/freq").address, "/channel/1/peq/3/freq");
}

TEST_F (TreeTest, KindsAndIdentityCodes)
{
    struct Case
    {
        const char* path;
        int kind;
        int id;
    };
    const Case cases[] = {
        { "ampmode", KIND_AMPMODE, 0 },
        { "ampmode/mode", PARAM_CHOICE, KIND_AMPMODE },
        { "channel", KIND_CHANNEL, 0 },
        { "channel/2", KIND_CHANNEL, 2 },
        { "channel/1/peq", KIND_PEQ, 1 },
        { "channel/2/peq/8", KIND_PEQ, 2 + 8 * 256 },
        { "channel/1/peq/3/gain", PARAM_LINEAR, KIND_PEQ },
        { "channel/1/peq/3/freq", PARAM_LOG, KIND_PEQ },
        { "channel/2/xover/hp", KIND_XOVER, 2 },
        { "channel/2/xover/lp", KIND_XOVER, 2 + 256 },
        { "channel/1/xover/gain", KIND_XOVER, 513 },
        { "channel/2/deq/1/filt", KIND_DEQ, 0x40102 },
        { "channel/1/deq/2/comp", KIND_DEQ, (1 + 512) | 0x10000 },
        { "channel/1/deq/2/time", KIND_DEQ, (1 + 512) | 0x20000 },
        { "channel/1/deq/2", KIND_DEQ, 1 + 512 },
        { "channel/2/delay", KIND_DELAY, 2 },
        { "channel/2/delay/pol", PARAM_INT, KIND_DELAY },
        { "channel/1/limiter", KIND_LIMITER, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (node (c.path).kind, c.kind);
        EXPECT_EQ (node (c.path).id, c.id);
    }
    Ciospeaker speaker;
    EXPECT_EQ (speaker.kind, KIND_SPEAKER);
    EXPECT_EQ (speaker.value->id, KIND_SPEAKER);
    EXPECT_EQ (speaker.parent, nullptr);
}

TEST_F (TreeTest, FindNodeMatchingRules)
{
    Cnode* band8 = root.channel[1]->peq->band[7];
    EXPECT_EQ (root.findNode ("channel/2/peq/8"), band8);
    EXPECT_EQ (root.findNode ("channel/2/peq/8 sfff"), band8);
    EXPECT_EQ (root.findNode ("channel/1/p/3"), root.channel[0]->peq->band[2]);
    EXPECT_EQ (root.findNode ("c/1/x/g"), root.channel[0]->xover->gain);
    EXPECT_EQ (root.channel[0]->findNode ("limiter"), root.channel[0]->limiter);
    // the length bounds the path
    EXPECT_EQ (root.findNode ("channel/2/peq/8", 9), root.channel[1]);

    for (const char* none : { "channel/2/peq/", "/channel/2", "", "channel//2", "channel/3", "channels",
                              "channel/2/peq/9", "channel/1/peq/1/freq/x", "ampmode/mode/", "x" })
    {
        SCOPED_TRACE (none);
        EXPECT_EQ (root.findNode (none), nullptr);
    }
    EXPECT_EQ (root.findNode ((const char*) nullptr), nullptr);
}

TEST_F (TreeTest, TypeTags)
{
    struct Case
    {
        const char* path;
        const char* tags;
    };
    for (auto c : { Case { "ampmode", "s" }, { "channel/1/peq/1", "sfff" }, { "channel/1/xover/hp", "sf" }, { "channel/2/xover/lp", "sf" }, { "channel/1/xover/gain", "f" }, { "channel/1/deq/1/comp", "fff" }, { "channel/1/deq/1/time", "ff" }, { "channel/1/deq/2/filt", "sff" }, { "channel/1/delay", "fi" }, { "channel/1/limiter", "fff" }, { "channel/1", "" } })
        EXPECT_EQ (node (c.path).getTypeTags(), c.tags) << c.path;
    EXPECT_EQ (Ciospeaker().getTypeTags(), "i");
}

TEST_F (TreeTest, ValueConversionsAtRangeEndsAndSteps)
{
    Cpeq& band = *root.channel[0]->peq->band[0];
    const float freqStep = std::log (1000.0f) / 600000.0f;

    band.freq->setValue (1000.0f);
    EXPECT_NEAR (band.freq->getValue(), 1000.0f, 1000.0f * freqStep * 1.01f);
    EXPECT_EQ (band.freq->getCoarseIndex(), band.freq->index / 1000);
    band.freq->setCoarseIndex (band.freq->getCoarseIndex());
    EXPECT_EQ (band.freq->index % 1000, 0);

    struct Case
    {
        Cparam* p;
        float in;
        int index;
    };
    Climiter& lim = *root.channel[0]->limiter;
    for (auto c : { Case { band.freq, 19.0f, 0 }, { band.freq, 25000.0f, 600000 }, { band.freq, 0.0f, 0 }, { band.freq, -3.0f, 0 }, { band.freq, NAN, 0 }, { band.qual, 0.05f, 0 }, { band.qual, 10.0f, 100000 }, { band.gain, -15.0f, 0 }, { band.gain, 15.0f, 60 }, { band.gain, 99.0f, 60 }, { band.gain, -3.5f, 23 }, { band.gain, 0.24f, 30 }, { band.gain, 0.26f, 31 }, { lim.thres, 0.0f, 0 }, { lim.thres, 1e9f, 15989 }, { root.channel[0]->delay->pol, 180.9f, 180 }, { root.channel[0]->delay->pol, -1.0f, 0 } })
    {
        c.p->setValue (c.in);
        EXPECT_EQ (c.p->index, c.index) << c.p->address << " " << c.in;
    }

    // values never pass the top of the range
    band.gain->index = band.gain->maxIndex;
    EXPECT_FLOAT_EQ (band.gain->getValue(), 15.0f);
    band.freq->index = band.freq->maxIndex;
    EXPECT_LE (band.freq->getValue(), 20000.0f);
    EXPECT_NEAR (band.freq->getValue(), 20000.0f, 0.01f);
    band.freq->index = 0;
    EXPECT_FLOAT_EQ (band.freq->getValue(), 20.0f);
    band.qual->setCoarseIndex (1000000);
    EXPECT_EQ (band.qual->index, 100000);
}

// A typed value is one of the parameter's values within its range, or less than half a step
// beyond an end; anything further out (a dBfs figure in a box of volts, 0 Hz, 99999 ms) is not,
// and how far it lies is counted in the parameter's steps.
TEST_F (TreeTest, RangeOfATypedValue)
{
    Cpeq& band = *root.channel[0]->peq->band[0];
    Cparam& del = *root.channel[0]->delay->del;
    Cparam& pol = *root.channel[0]->delay->pol;
    Cparam& volts = *root.channel[0]->limiter->thres;
    const double freqStep = std::log (1000.0) / 600000.0;
    struct Case
    {
        Cparam* p;
        double value;
        double steps; // how far outside
        bool inRange;
    };
    const Case cases[] = {
        { &volts, -10.0, (0.1 + 10.0) / (159.9 / 15989), false },
        { &volts, 0.1, 0.0, true },
        { &volts, 160.0, 0.0, true },
        { &volts, 160.004, 0.4, true },
        { &volts, 160.006, 0.6, false },
        { band.freq, 0.0, INFINITY, false },
        { band.freq, -1800.0, INFINITY, false },
        { band.freq, 20.0, 0.0, true },
        { band.freq, 20000.0, 0.0, true },
        { band.freq, 20000.0 * std::exp (0.4 * freqStep), 0.4, true },
        { band.freq, 20001.0, std::log (20001.0 / 20000.0) / freqStep, false },
        { band.freq, 19.0, std::log (20.0 / 19.0) / freqStep, false },
        { band.gain, -400.0, 385.0 / 0.5, false },
        { &del, 99999.0, (99999.0 - 300.0) / 0.01, false },
        { &del, -0.004, 0.4, true },
        { &pol, 180.0, 0.0, true },
        { &pol, 181.0, 1.0, false },
        { &pol, -1.0, 1.0, false },
        { band.type, 5.0, 0.0, true },
        { band.type, 6.0, 1.0, false },
        { band.gain, NAN, INFINITY, false },
        { band.gain, INFINITY, INFINITY, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.p->address + " " + std::to_string (c.value));
        if (std::isinf (c.steps))
            EXPECT_TRUE (std::isinf (c.p->stepsOutside (c.value)));
        else
            EXPECT_NEAR (c.p->stepsOutside (c.value), c.steps, 1e-3 * std::max (1.0, c.steps));
        EXPECT_EQ (c.p->inRange (c.value), c.inRange);
    }
    EXPECT_EQ (band.freq->rangeText(), "20.0 to 20k00");
    EXPECT_EQ (del.rangeText(), "0.00 to 300.00");
    EXPECT_EQ (volts.rangeText(), "0.1 to 160");
    EXPECT_EQ (band.type->rangeText(), "OFF to HS12");
}

TEST_F (TreeTest, ReceiveAppliesStepsClampsAndWords)
{
    Cchannel& ch = *root.channel[0];
    Cpeq& band3 = *ch.peq->band[2];
    Msg m ("/channel/1/peq/3");
    (m << "LS12" << 250.0f << -3.5f << 0.7f).deliverTo (band3);
    EXPECT_EQ (band3.type->text(), "LS12");
    EXPECT_NEAR (band3.freq->getValue(), 250.0f, 0.01f);
    EXPECT_FLOAT_EQ (band3.gain->getValue(), -3.5f);
    EXPECT_NEAR (band3.qual->getValue(), 0.7f, 0.0001f);

    (Msg ("/channel/1/xover/hp") << "LR24" << 80.0f).deliverTo (*ch.xover->hp);
    EXPECT_EQ (ch.xover->hp->type->text(), "LR24");

    (Msg ("/channel/1/delay") << 1.234f << (osc::int32) 180).deliverTo (*ch.delay);
    EXPECT_EQ (ch.delay->del->index, 123);
    EXPECT_EQ (ch.delay->pol->index, 180);

    (Msg ("/channel/1/xover/gain") << 20.0f).deliverTo (*ch.xover->gain);
    EXPECT_FLOAT_EQ (ch.xover->gain->gain->getValue(), 12.0f);

    // an unknown word keeps the type, the other arguments still apply
    (Msg ("/channel/1/peq/3") << "XYZ" << 1000.0f << 2.0f << 1.0f).deliverTo (band3);
    EXPECT_EQ (band3.type->text(), "LS12");
    EXPECT_FLOAT_EQ (band3.gain->getValue(), 2.0f);

    Ciospeaker speaker;
    (Msg ("/speaker") << (osc::int32) 8).deliverTo (speaker);
    EXPECT_EQ (speaker.value->index, 8);
    (Msg ("/speaker") << (osc::int32) 500).deliverTo (speaker);
    EXPECT_EQ (speaker.value->index, 100);
    (Msg ("/speaker") << (osc::int32) -7).deliverTo (speaker);
    EXPECT_EQ (speaker.value->index, 0);

    // structural nodes and parameters ignore messages
    (Msg ("/channel/1") << 1.0f).deliverTo (ch);
    (Msg ("/channel/1/peq/3/freq") << 20.0f).deliverTo (*band3.freq);
    EXPECT_NEAR (band3.freq->getValue(), 1000.0f, 0.02f);
}

TEST_F (TreeTest, RejectedMessagesChangeNothing)
{
    Cdeqtime& time = *root.channel[1]->deq->band[0]->time;
    time.att->index = 17;
    time.rel->index = 99;
    Climiter& lim = *root.channel[0]->limiter;
    lim.thres->index = 5;
    Cpeq& band = *root.channel[0]->peq->band[0];
    band.type->index = 1;
    band.gain->index = 40;

    struct Case
    {
        std::function<void()> deliver;
        const char* what;
        Cnode* n;
    };
    const Case cases[] = {
        { [&] { (Msg ("/channel/2/deq/1/time") << 5.0f).deliverTo (time); }, "missing argument", &time },
        { [&] { (Msg ("/channel/1/limiter") << 1.0f << 30.0f << 10.0f << 2.0f).deliverTo (lim); }, "too many arguments", &lim },
        { [&] { (Msg ("/channel/1/peq/1") << 1.0f << 100.0f << 1.0f << 1.0f).deliverTo (band); }, "wrong argument type", &band },
        { [&] { (Msg ("/channel/1/peq/1") << "PEQ" << 100.0f << (osc::int32) 1 << 1.0f).deliverTo (band); }, "wrong argument type", &band },
        { [&] { Msg ("/channel/1/peq/1").deliverTo (band); }, "missing argument", &band },
    };
    for (const auto& c : cases)
    {
        const auto before = indexesOf (*c.n);
        try
        {
            c.deliver();
            ADD_FAILURE() << "no exception for " << c.what;
        }
        catch (const osc::Exception& e)
        {
            EXPECT_STREQ (e.what(), c.what);
        }
        EXPECT_EQ (indexesOf (*c.n), before) << c.what;
    }
}

TEST_F (TreeTest, SendBuildsThePeqBandMessage)
{
    test::RecordingSink sink;
    Cpeq& band = *root.channel[0]->peq->band[2];
    band.type->index = 5; // HS12
    band.freq->setValue (1000.0f);
    band.gain->setValue (-3.5f);
    band.qual->setValue (0.7f);
    band.send (sink, band.address);

    ASSERT_EQ (sink.packets.size(), 1u);
    const OscPacket& p = *sink.packets[0];
    EXPECT_EQ (p.address(), "/channel/1/peq/3");

    auto be = [] (float f) {
        uint32_t u;
        std::memcpy (&u, &f, 4);
        return std::string { char (u >> 24), char (u >> 16), char (u >> 8), char (u) };
    };
    std::string expected ("/channel/1/peq/3\0\0\0\0", 20);
    expected += std::string (",sfff\0\0\0", 8);
    expected += std::string ("HS12\0\0\0\0", 8);
    expected += be (band.freq->getValue()) + be (-3.5f) + be (band.qual->getValue());
    ASSERT_EQ (p.size, 48u);
    EXPECT_EQ (std::string (p.bytes(), p.size), expected);
    // the step's value goes out, not the value that was asked for
    EXPECT_NE (band.freq->getValue(), 1000.0f);

    Cdelay& delay = *root.channel[1]->delay;
    delay.pol->index = 180;
    delay.send (sink, delay.address);
    osc::ReceivedPacket rp (sink.packets[1]->bytes(), (osc::osc_bundle_element_size_t) sink.packets[1]->size);
    osc::ReceivedMessage rm (rp);
    EXPECT_STREQ (rm.TypeTags(), "fi");
    auto it = rm.ArgumentsBegin();
    ++it;
    EXPECT_EQ (it->AsInt32(), 180);

    // every parameter node's message fits a report
    root.forEachParameterNode ([] (Cnode& n) {
        for (auto* c = n.firstChildOrNull(); c; c = n.nextSiblingOrNull (c))
            static_cast<Cparam*> (c)->index = static_cast<Cparam*> (c)->maxIndex;
        auto packet = static_cast<CparamNode&> (n).makePacket (n.address);
        EXPECT_LE (packet->size, 48u) << n.address;
    });
}

TEST_F (TreeTest, ValuesAsText)
{
    Cpeq& band = *root.channel[0]->peq->band[0];
    band.type->index = 1;
    band.freq->setValue (40.0f);
    band.gain->setValue (0.0f);
    band.qual->setValue (1.0f);
    std::string text;
    band.formatValues (text);
    EXPECT_EQ (text, " PEQ 40.0  +0.0 1.00");

    Climiter& lim = *root.channel[0]->limiter;
    lim.thres->setValue (100.0f);
    EXPECT_EQ (lim.thres->text(), " 100");

    // read back: every step the text can carry
    Cpeq& other = *root.channel[1]->peq->band[0];
    ASSERT_EQ (other.parseValues (text.c_str()), 0);
    EXPECT_EQ (indexesOf (other), indexesOf (band));

    ASSERT_EQ (other.parseValues ("LS6 2k00 -3.5 0.70"), 0);
    EXPECT_EQ (other.type->text(), "LS6");
    EXPECT_NEAR (other.freq->getValue(), 2000.0f, 0.05f);
    EXPECT_FLOAT_EQ (other.gain->getValue(), -3.5f);

    // a value that cannot be read rejects the whole text; a short text keeps the rest
    const auto before = indexesOf (other);
    EXPECT_EQ (other.parseValues ("HS12 100.0 x 1.0"), -1);
    EXPECT_EQ (other.parseValues ("BOGUS 100.0"), -1);
    EXPECT_EQ (indexesOf (other), before);
    EXPECT_EQ (other.parseValues ("OFF 100.0"), 0);
    EXPECT_EQ (other.type->text(), "OFF");
    EXPECT_EQ (other.gain->index, before[2]);

    Cdelay& delay = *root.channel[0]->delay;
    EXPECT_EQ (delay.parseValues ("12.34 999"), 0);
    EXPECT_EQ (delay.del->index, 1234);
    EXPECT_EQ (delay.pol->index, 180); // integers stay within their range
}

TEST_F (TreeTest, FrequencyTextReadsBackToTheSameText)
{
    Cparam& freq = *root.channel[0]->peq->band[0]->freq;
    Cparam& other = *root.channel[1]->peq->band[0]->freq;
    int changed = 0;
    for (int i = 0; i <= freq.maxIndex; i += 7)
    {
        freq.index = i;
        const auto text = freq.text();
        ASSERT_GT (other.parseValues (text.c_str()), 0);
        if (other.text() != text)
            ++changed;
    }
    EXPECT_EQ (changed, 0);
}
