#pragma once
// The Parametric EQ page alone over a tree of the test's own, with its edit path, undo
// history, mode owner and response model, the packets it sends caught and its questions
// answered.
#include <gtest/gtest.h>

#include "session/EditHistory.h"
#include "model/AmpMode.h"
#include "model/PresetText.h"
#include "pages/PeqPage.h"
#include "gui/PageEvents.h"
#include "support/RecordingSink.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedView.h"
#include "support/UniqueDirectory.h"

namespace kr::test
{
struct PeqPageFixture : ::testing::Test
{
    PeqPageFixture()
    {
        buildAddresses (tree);
        readPresetText (tree, INIT_DATA);
        responses.computeAll();
        page = std::make_unique<CPeqPage> (PageContext { edits, responses, modes });
        page->setBounds (0, 0, 720, 470);
        pumpFor (20);
        sink.packets.clear();
    }
    ~PeqPageFixture() override
    {
        page.reset();
        pumpFor (20);
        dir.deleteRecursively();
    }

    /** The parameter indexes of a channel's eight bands. */
    std::vector<std::vector<int>> bands (int channel)
    {
        std::vector<std::vector<int>> v;
        for (auto* b : tree.channel[channel]->peq->band)
            v.push_back (EditPath::indexesOf (*b));
        return v;
    }

    ScriptedDialogs dialogs;
    RecordingSink sink;
    Croot tree;
    EditPath edits { tree, &sink };
    EditHistory history { edits };
    AmpModeOwner modes { edits };
    ResponseModel responses { edits };
    std::unique_ptr<CPeqPage> page;
    juce::File dir = uniqueTempDirectory ("kredit-peq-page");
};
} // namespace kr::test
