// The contract of amplifier sessions: two of them in one process, over two emulated amplifiers,
// share nothing. An edit, an undo and a preset load in each reach only its own amplifier.
#include "test_emulator_client.h"

#include "link/OscCom.h"
#include "link/VirtualHidBus.h"
#include "session/AmpSession.h"
#include "support/ScriptedQuestions.h"
#include "support/ScriptedView.h"

using namespace kr;

namespace
{
/** What the emulator was sent, "/address arg ...", from its verbose log. */
std::vector<std::string> heard (const krv::test::Emulator& amp)
{
    std::vector<std::string> messages;
    std::istringstream log (amp.errors());
    // The marker is five characters long, so at + 5 is where the message starts: "...] <-
    // /channel/1/delay 1.5 0" gives "/channel/1/delay 1.5 0". Log lines without the marker are
    // skipped.
    for (std::string line; std::getline (log, line);)
        if (const auto at = line.find ("] <- "); at != std::string::npos)
            messages.push_back (line.substr (at + 5));
    return messages;
}

/** One of `messages` begins with `m`. */
bool has (const std::vector<std::string>& messages, const std::string& m)
{
    // rfind with position 0 can match only at the start, so this is a prefix test:
    // "/channel/1/limiter 20.00" also accepts a message that goes on with more digits or
    // arguments.
    return std::any_of (messages.begin(), messages.end(), [&] (const std::string& x) { return x.rfind (m, 0) == 0; });
}

/** A node's line in the amplifier's state file ("/channel/1/delay fi 1.5 0"). */
std::string stateLine (const std::string& stateFile, const std::string& address)
{
    const auto text = krv::test::readFile (stateFile);
    // The newline in front ties the match to the start of a line, and the space behind keeps a
    // longer address from matching. A node on the very first line of the file would not be found.
    const auto at = text.find ("\n" + address + " ");
    // A missing node gives "?", which no expected line equals. Without a closing newline the count
    // becomes huge and substr stops at the end of the text.
    return at == std::string::npos ? "?" : text.substr (at + 1, text.find ('\n', at + 1) - at - 1);
}
} // namespace

TEST (TwoSessions, AnEditAnUndoAndAPresetLoadInEachReachOnlyItsOwnAmplifier)
{
    krv::test::TempDir dir;
    const auto socket = [&] (const char* n) { return dir.path + "/" + n + ".sock"; };
    const auto state = [&] (const char* n) { return dir.path + "/" + n + ".state"; };
    krv::test::Emulator ampA (dir.path, { "--socket", socket ("a"), "--name", "AMP-A", "--state", state ("a"), "--verbose" });
    krv::test::Emulator ampB (dir.path, { "--socket", socket ("b"), "--name", "AMP-B", "--state", state ("b"), "--verbose" });
    ASSERT_TRUE (ampA.waitReady() && ampB.waitReady()) << ampA.errors() << ampB.errors();

    test::ScriptedQuestions questions;
    // Both sessions get a bus over the same directory, so the socket path given last is what tells
    // their amplifiers apart.
    AmpSession a (questions, { std::make_unique<VirtualHidBus> (dir.path), {}, socket ("a") });
    AmpSession b (questions, { std::make_unique<VirtualHidBus> (dir.path), {}, socket ("b") });
    // Both sessions must be online and idle, whichever one acted, so traffic set off in the wrong
    // session is waited for too.
    const auto settled = [&] {
        for (auto* s : { &a, &b })
            if (! s->isOnline() || ! s->link().isIdle())
                return false;
        return true;
    };
    ASSERT_TRUE (test::pumpUntil (settled, 5000));
    EXPECT_EQ (a.status().name, "AMP-A");
    EXPECT_EQ (b.status().name, "AMP-B");

    // Each step waits for its answers, so that a message that went astray is not hidden by a
    // later one for the same address.
    const auto step = [&] (const std::function<void()>& act) {
        act();
        ASSERT_TRUE (test::pumpUntil (settled, 5000));
    };
    const auto editDelay = [] (AmpSession& s, float ms) {
        auto& delay = *s.tree().channel[0]->delay;
        s.edits().setValue (delay, *delay.del, ms);
    };
    const auto loadPreset = [] (AmpSession& s, const std::string& line) {
        // The snapshot has to come before readPreset changes the tree: the undo step is recorded
        // as the difference from it.
        const auto before = s.edits().snapshot();
        ASSERT_TRUE (s.readPreset ("Club\nBEGIN_OSC_DATA\n" + line + "\nEND_OSC_DATA"));
        s.edits().recordChangesSince (before, "Load preset");
        ASSERT_TRUE (s.sendAll());
    };
    step ([&] { editDelay (a, 1.5f); });
    step ([&] { editDelay (b, 2.5f); });
    // B's edit is the newer one here, so an undo history common to both would take back 2.5
    // instead of A's 1.5.
    step ([&] { ASSERT_TRUE (a.undo()); });
    step ([&] { ASSERT_TRUE (b.undo()); });
    // A's delay stays at 0 after its undo while B's ends at 3.25, so the final state files differ
    // as well.
    step ([&] { editDelay (b, 3.25f); });
    step ([&] { loadPreset (a, "/channel/1/limiter fff 20.0 500 100"); });
    step ([&] { loadPreset (b, "/channel/1/limiter fff 40.0 500 100"); });
    EXPECT_EQ (a.undoText(), "Undo Load preset");
    EXPECT_EQ (b.undoText (true), "Undo AMP-B: Load preset");
    a.partAndWait();
    b.partAndWait();
    ampA.stop();
    ampB.stop();

    const auto toA = heard (ampA), toB = heard (ampB);
    for (const auto& m : { "/channel/1/delay 1.5 0", "/channel/1/delay 0 0", "/channel/1/limiter 20.00" })
        EXPECT_TRUE (has (toA, m)) << "A did not hear " << m;
    for (const auto& m : { "/channel/1/delay 2.5 0", "/channel/1/delay 3.25 0", "/channel/1/limiter 40.00" })
        EXPECT_TRUE (has (toB, m)) << "B did not hear " << m;
    for (const auto& m : { "/channel/1/delay 2.5 0", "/channel/1/delay 3.25 0", "/channel/1/limiter 40.00" })
        EXPECT_FALSE (has (toA, m)) << "B's " << m << " reached A";
    // "/channel/1/delay 0 0" is left out, since B's own undo also goes back to 0.
    for (const auto& m : { "/channel/1/delay 1.5 0", "/channel/1/limiter 20.00" })
        EXPECT_FALSE (has (toB, m)) << "A's " << m << " reached B";
    EXPECT_EQ (stateLine (state ("a"), "/channel/1/delay"), "/channel/1/delay fi 0 0");
    EXPECT_EQ (stateLine (state ("b"), "/channel/1/delay"), "/channel/1/delay fi 3.25 0");
    // Thirty characters end just after "20.0012": 18 of address, 5 for " fff " and 7 of number.
    // The fields behind it are not compared.
    EXPECT_EQ (stateLine (state ("a"), "/channel/1/limiter").substr (0, 30), "/channel/1/limiter fff 20.0012");
    EXPECT_EQ (stateLine (state ("b"), "/channel/1/limiter").substr (0, 30), "/channel/1/limiter fff 40.0024");
    // Both sessions were given this one object, so a warning from either would show here.
    EXPECT_TRUE (questions.warnings.empty());
}
