// Two parameter trees side by side, as settings A and B are: the preset text, preset files and
// the hub work on the tree they are given and leave the other alone.
#include <gtest/gtest.h>

#include "link/OscCom.h"
#include "model/EditPath.h"
#include "model/Nodes.h"
#include "presets/PresetFile.h"
#include "support/FakeAmplifier.h"
#include "support/ScriptedView.h"
#include "support/UniqueDirectory.h"

#include <algorithm>
#include <functional>

using namespace kr;
using namespace kr::test;

namespace
{
std::vector<int> indexesOf (Cnode& tree)
{
    std::vector<int> v;
    tree.forEachParameterNode ([&] (Cnode& n) {
        for (auto* c = n.firstChildOrNull(); c != nullptr; c = n.nextSiblingOrNull (c))
            v.push_back (static_cast<Cparam*> (c)->index);
    });
    return v;
}

struct TwoTrees : ::testing::Test
{
    TwoTrees()
    {
        for (Croot* t : { &a, &b })
        {
            buildAddresses (*t);
            readPresetText (*t, INIT_DATA);
        }
        defaults = indexesOf (a);
    }

    Croot a, b;
    std::vector<int> defaults;
};

const std::string bridgePreset = "Bridge\nBEGIN_OSC_DATA\n/ampmode s BRIDGE\n"
                                 "/channel/2/peq/4 sfff LS12 250 -3.5 0.7\nEND_OSC_DATA";
} // namespace

TEST_F (TwoTrees, PresetTextAndFilesReadAndWriteOnlyTheTreeGiven)
{
    const auto dir = uniqueTempDirectory ("kredit-two-trees");
    ASSERT_TRUE (dir.isDirectory());

    // What the bridge preset makes of a default tree.
    Croot expected;
    buildAddresses (expected);
    readPresetText (expected, INIT_DATA);
    ASSERT_EQ (readPresetText (expected, bridgePreset), 0);
    ASSERT_NE (indexesOf (expected), defaults);

    const auto file = dir.getChildFile ("bridge.krp");
    ASSERT_TRUE (file.replaceWithText (bridgePreset));

    struct Reader
    {
        const char* name;
        std::function<bool()> read; // into b
    };
    const Reader readers[] = {
        { "readPresetText", [&] { return readPresetText (b, bridgePreset) == 0; } },
        { "loadPresetText", [&] { return loadPresetText (b, bridgePreset).valid; } },
        { "parseLine", [&] {
             return parseLine (b, "/ampmode s BRIDGE") == 0 && parseLine (b, "/channel/2/peq/4 sfff LS12 250 -3.5 0.7") == 0;
         } },
        { "loadPresetFile", [&] { return loadPresetFile (b, file).valid; } },
    };
    for (const auto& r : readers)
    {
        SCOPED_TRACE (r.name);
        readPresetText (b, INIT_DATA);
        ASSERT_TRUE (r.read());
        EXPECT_EQ (indexesOf (b), indexesOf (expected));
        EXPECT_EQ (indexesOf (a), defaults);
    }

    // Writing: the text and the file hold B's values, not A's.
    const std::string written = presetFileText (b, "B");
    EXPECT_NE (written.find ("\n/ampmode s BRIDGE\n"), std::string::npos) << written;
    EXPECT_NE (written, presetFileText (a, "B"));
    const auto saved = dir.getChildFile ("b.krp");
    ASSERT_TRUE (savePresetFile (b, "B", saved).wasOk());
    EXPECT_EQ (saved.loadFileAsString().toStdString(), written);
    EXPECT_EQ (indexesOf (a), defaults);
    dir.deleteRecursively();
}

// A hub over tree B and its speaker-load node, beside tree A (with another speaker node): what
// the amplifier reports reaches B only, and what the hub sends comes from B.
TEST_F (TwoTrees, TheHubQueriesDispatchesToAndSendsFromItsOwnTree)
{
    Ciospeaker speakerA, speakerB;

    Croot ampState;
    buildAddresses (ampState);
    readPresetText (ampState, INIT_DATA);
    ampState.channel[0]->peq->band[2]->gain->index = 50;
    ampState.channel[1]->delay->pol->index = 180;
    ampState.ampmode->mode->index = 4;
    FakeAmplifier amp;
    amp.setScript (amplifierScript (ampState));
    ScriptedView view;

    {
        OscCom hub (view, b, &speakerB, std::make_unique<FakeAmplifierBus> (amp));
        ASSERT_TRUE (pumpUntil ([&] { return hub.linkActive && hub.online == 1 && hub.isIdle(); }));

        // Going online asked for every node and took the answers into B.
        EXPECT_EQ (indexesOf (b), indexesOf (ampState));
        EXPECT_EQ (indexesOf (a), defaults);

        // Values and the speaker load the amplifier sends on its own.
        const auto delayBefore = EditPath::indexesOf (*b.channel[0]->delay);
        amp.push (oscMessage ("/channel/1/delay", [] (auto& s) { s << 2.5f << (osc::int32) 180; }));
        amp.push (oscMessage ("/speaker", [] (auto& s) { s << (osc::int32) 8; }));
        ASSERT_TRUE (pumpUntil ([&] { return speakerB.value->index == 8; }));
        EXPECT_NE (EditPath::indexesOf (*b.channel[0]->delay), delayBefore);
        EXPECT_EQ (speakerA.value->index, 0);
        EXPECT_EQ (indexesOf (a), defaults);

        // Sending the whole tree sends B's values; storing a preset gives the mode it is told (B's).
        amp.clearWritten();
        b.channel[0]->peq->band[0]->gain->index = 77;
        ASSERT_TRUE (hub.sendAllValues());
        ASSERT_TRUE (pumpUntil ([&] { return hub.isIdle(); }));
        std::vector<std::string> expected, sent;
        b.forEachParameterNode ([&] (Cnode& n) {
            auto p = static_cast<CparamNode&> (n).makePacket (n.address);
            expected.emplace_back (p->bytes(), p->size);
        });
        for (auto& m : amp.writtenMessages())
            if (m.address() != "/meter")
                sent.emplace_back (m.bytes.data(), m.bytes.size());
        EXPECT_EQ (sent, expected);

        a.ampmode->mode->index = 0;
        b.ampmode->mode->index = 3;
        amp.clearWritten();
        ASSERT_TRUE (hub.connection().storePreset (4, "Five", b.ampmode->mode->index));
        ASSERT_TRUE (pumpUntil ([&] { return hub.isIdle(); }));
        const auto written = amp.writtenMessages();
        const auto save = std::find_if (written.begin(), written.end(), [] (auto& m) { return m.address() == "/preset/save"; });
        ASSERT_NE (save, written.end());
        osc::ReceivedPacket packet (save->bytes.data(), (osc::osc_bundle_element_size_t) save->bytes.size());
        osc::ReceivedMessage message (packet);
        auto arg = message.ArgumentsBegin();
        EXPECT_EQ ((arg++)->AsInt32(), 5);
        EXPECT_EQ (arg->AsInt32(), 3);
    }
    EXPECT_EQ (indexesOf (a), defaults);
}
