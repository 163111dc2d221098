// A save killed at any moment: a child process saves a preset over an existing one and is
// sent SIGKILL after a random delay spread over the time a save takes. The file must then
// hold the old preset or the new one, whole, every time; and a normal save afterwards leaves no
// temporary file of the killed ones behind.
//
// KREDIT_SAVE_TRIES sets the number of tries (500). The test prints one line with the figures:
//   interrupted saves: N tried, D damaged (old kept O, new complete C; K killed before the
//   end; F tries found a temporary file after the kill; T temporary files left by the kills,
//   R after the next save)
#include "support/FileBytes.h"
#include "support/UniqueDirectory.h"
#include <gtest/gtest.h>

#include "model/Nodes.h"
#include "presets/PresetFile.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace kr;
using kr::test::bytesOf;

namespace
{

int tries()
{
    const char* text = std::getenv ("KREDIT_SAVE_TRIES");
    const int n = text != nullptr ? std::atoi (text) : 0;
    return n > 0 ? n : 500;
}
} // namespace

TEST (InterruptedSave, LeavesTheOldFileOrTheNewOneNeverAMix)
{
    Croot root;
    buildAddresses (root);

    const auto dir = kr::test::uniqueTempDirectory ("kredit-kill");
    ASSERT_TRUE (dir.createDirectory());
    const auto target = dir.getChildFile ("live.krp");

    // The old file and the new one differ in size and on many lines.
    readPresetText (root, INIT_DATA);
    ASSERT_TRUE (savePresetFile (root, "the preset on the disk", target).wasOk());
    const std::string oldBytes = bytesOf (target);
    root.forEachParameterNode ([] (Cnode& node) {
        for (auto* c = node.firstChildOrNull(); c != nullptr; c = node.nextSiblingOrNull (c))
        {
            auto* p = static_cast<Cparam*> (c);
            p->index = p->maxIndex / 3;
        }
    });
    const std::string name = "new";
    const std::string newBytes = presetFileText (root, name);
    ASSERT_NE (oldBytes.size(), newBytes.size());

    // How long one save takes here: the kills are spread over 1.5 times that.
    const auto scratch = dir.getChildFile ("scratch.krp");
    std::vector<double> times;
    for (int i = 0; i < 9; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE (savePresetFile (root, name, scratch).wasOk());
        times.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }
    std::sort (times.begin(), times.end());
    scratch.deleteFile();
    const double spreadUs = 1.5 * times[times.size() / 2] + 50.0;

    std::mt19937 random (12345);
    std::uniform_real_distribution<double> delay (0.0, spreadUs);
    const auto otherFiles = [&] {
        int count = 0;
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*")) // hidden ones too
            if (f != target)
                ++count;
        return count;
    };
    int oldKept = 0, newComplete = 0, damaged = 0, killedEarly = 0, triesLeavingFiles = 0;
    const int n = tries();
    for (int t = 0; t < n; ++t)
    {
        if (t > 0 && bytesOf (target) != oldBytes)
        {
            ASSERT_TRUE (target.replaceWithData (oldBytes.data(), oldBytes.size()));
        }
        int ready[2];
        ASSERT_EQ (::pipe (ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            ::close (ready[0]);
            [[maybe_unused]] const auto w = ::write (ready[1], "x", 1);
            const bool saved = savePresetFile (root, name, target).wasOk();
            ::_exit (saved ? 0 : 1);
        }
        ::close (ready[1]);
        char c;
        [[maybe_unused]] const auto r = ::read (ready[0], &c, 1);
        ::close (ready[0]);
        const auto wait = std::chrono::duration<double, std::micro> (delay (random));
        std::this_thread::sleep_for (wait);
        ::kill (child, SIGKILL);
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        if (WIFSIGNALED (status))
            ++killedEarly;
        else
            EXPECT_EQ (WEXITSTATUS (status), 0) << "the save failed on its own";

        if (otherFiles() > 0)
            ++triesLeavingFiles;
        const auto now = bytesOf (target);
        if (now == oldBytes)
            ++oldKept;
        else if (now == newBytes)
            ++newComplete;
        else
        {
            ++damaged;
            ADD_FAILURE() << "try " << t << ": the file holds " << now.size() << " bytes of neither preset";
        }
    }

    // The killed saves' temporary files, then what a normal save into the folder leaves of them.
    const int leftByKills = otherFiles();
    ASSERT_TRUE (savePresetFile (root, name, target).wasOk());
    const int leftAfterSave = otherFiles();
    std::printf ("interrupted saves: %d tried, %d damaged (old kept %d, new complete %d; %d killed before the end; "
                 "%d tries found a temporary file after the kill; %d temporary files left by the kills, %d after "
                 "the next save)\n",
                 n, damaged, oldKept, newComplete, killedEarly, triesLeavingFiles, leftByKills, leftAfterSave);
    EXPECT_EQ (damaged, 0);
    EXPECT_EQ (leftAfterSave, 0);

    dir.deleteRecursively();
}
