/*
 * Checks saving a parameter tree to a preset file and loading it back, on the real file system.
 * Each fixture test gets its own temporary folder and a tree loaded with the default preset text;
 * it changes the tree, saves it, and compares the bytes on disk with the text the tree gives. The
 * failure tests then compare file, tree and name with their state before the call. A size limit,
 * folder permissions, symbolic links and forked processes supply conditions that a plain save
 * would not meet, and folder listings show whether temporary files were left behind.
 */
#include "support/FileBytes.h"
#include "support/UniqueDirectory.h"
#include <gtest/gtest.h>

#include "model/Nodes.h"
#include "presets/PresetFile.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kr;
using kr::test::bytesOf;

namespace
{
struct PresetFileTest : ::testing::Test
{
    PresetFileTest()
    {
        buildAddresses (root);
        readPresetText (root, INIT_DATA);
        dir = kr::test::uniqueTempDirectory ("kredit-presets");
        dir.createDirectory();
    }
    ~PresetFileTest() override
    {
        // A folder left read-only by a test would keep its entries from being deleted, so write
        // permission is given back first, recursively.
        dir.setReadOnly (false, true);
        dir.deleteRecursively();
    }

    // The ASSERT here leaves only this helper: after a failed write the calling test is marked as
    // failed but still runs on.
    void write (const juce::File& f, const std::string& bytes) { ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size())); }
    juce::StringArray filesInDir()
    {
        juce::StringArray names;
        for (auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false)) // hidden ones too
            names.add (f.getFileName());
        // The order of a directory listing is not specified; sorting, with case respected, lets
        // tests compare against fixed lists.
        names.sort (false);
        return names;
    }
    // The framed data without a name line, so a saved file is expected to equal the name, a line
    // feed and this text.
    std::string treeText() { return writePresetText (root); }

    Croot root;
    std::string name; // the preset's name, as the readers give it and the savers take it
    juce::File dir;
};
} // namespace

TEST (PresetFileName, ExtensionIsReplacedByKrp)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Only what follows the last dot of the file name is replaced: "a.b.c" gives "a.b.krp", while
    // the dot in the folder "p.d" is left alone and "live" simply gains the extension.
    for (auto c : { Case { "/p/live.txt", "/p/live.krp" }, { "/p/live", "/p/live.krp" }, { "/p/live.krp", "/p/live.krp" }, { "/p/a.b.c", "/p/a.b.krp" }, { "/p.d/live", "/p.d/live.krp" } })
        EXPECT_EQ (withPresetExtension (juce::File (c.in)).getFullPathName(), c.out);
}

TEST_F (PresetFileTest, SaveWritesNameThenFramedTreeWithoutFinalLineFeed)
{
    parseLine (root, "/channel/1/peq/3 sfff LS12 250 -3.5 0.7");
    name = "Club night";
    const juce::File target = dir.getChildFile ("live.krp");
    // The old content has over 4000 bytes, so a save that wrote over it without shortening the
    // file would leave old bytes after the end line and fail the exact comparison below.
    write (target, "an older preset that is longer than the new one will be ... " + std::string (4000, 'x'));

    ASSERT_TRUE (savePresetFile (root, name, target).wasOk());
    const std::string bytes = bytesOf (target);
    EXPECT_EQ (bytes, "Club night\n" + treeText());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the file begins with this text.
    EXPECT_EQ (bytes.rfind ("Club night\nBEGIN_OSC_DATA\n/ampmode s DUAL\n", 0), 0u);
    // The file holds the writer's own number format, not the text that was parsed: 250 becomes
    // 250.0, 0.7 becomes 0.70, and the gain is padded with a blank.
    EXPECT_NE (bytes.find ("\n/channel/1/peq/3 sfff LS12 250.0  -3.5 0.70\n"), std::string::npos);
    EXPECT_EQ (bytes.substr (bytes.size() - 13), "\nEND_OSC_DATA");
    EXPECT_EQ (filesInDir(), juce::StringArray ("live.krp")) << "no temporary file is left behind";

    // A name with a line break would start the data early: it is written on one line.
    name = "two\r\nlines";
    ASSERT_TRUE (savePresetFile (root, name, target).wasOk());
    // The carriage return and the line feed each turn into one blank, hence the two blanks in the
    // expected name.
    EXPECT_EQ (bytesOf (target).rfind ("two  lines\nBEGIN_OSC_DATA\n", 0), 0u);

    // A name at the file system's limit of 255 bytes (the temporary file's name is cut to fit).
    const juce::File longName = dir.getChildFile (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 125) + ".krp");
    // The repeated letter takes two bytes in UTF-8, so the name has 125 * 2 + 4 = 254 bytes. That
    // leaves no room for what a temporary name adds: a leading dot, ".saving-" and eight hex
    // digits.
    ASSERT_TRUE (savePresetFile (root, name, longName).wasOk());
    EXPECT_TRUE (longName.existsAsFile());
}

TEST_F (PresetFileTest, SavedFileLoadsBackWithItsName)
{
    parseLine (root, "/channel/2/deq/1/filt sff HP12 3k3 2.5");
    parseLine (root, "/ampmode s BIAMP1");
    name = "END_OSC_DATA"; // even a name like the end line
    const std::string saved = treeText();
    const juce::File target = dir.getChildFile ("roundtrip.krp");
    ASSERT_TRUE (savePresetFile (root, name, target).wasOk());

    // Putting the default back, and checking that the tree now differs, proves that the later
    // match comes from the load and not from values still in the tree.
    readPresetText (root, INIT_DATA);
    ASSERT_NE (treeText(), saved);
    const auto check = loadPresetFile (root, target, &name);
    ASSERT_TRUE (check) << check.reason;
    EXPECT_EQ (treeText(), saved);
    EXPECT_EQ (name, "END_OSC_DATA");

    // A byte-order mark and CRLF line ends, as a text editor may leave them.
    juce::String crlf = juce::String (bytesOf (target)).replace ("\n", "\r\n");
    // The literal is split because a hex escape takes every hex digit after it: the "Ed" of
    // "Edited" would join \xBF. The old name line is cut off with its line end, so "Edited" takes
    // its place, and the name check below also shows that the mark is not read as part of the
    // name.
    write (target, "\xEF\xBB\xBF"
                   "Edited\r\n"
               + crlf.fromFirstOccurrenceOf ("\r\n", false, false).toStdString());
    readPresetText (root, INIT_DATA);
    ASSERT_TRUE (loadPresetFile (root, target, &name));
    EXPECT_EQ (treeText(), saved);
    EXPECT_EQ (name, "Edited");
}

// Simulates a full disk: the file size limit stops the write after a few bytes.
struct FileSizeLimit
{
    // The limit holds for the whole process, not just for one file, so an object of this type
    // should live only as long as the save under test.
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        // By default this signal ends the process. With it ignored, a write beyond the limit fails
        // with an error that the saving code can report.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit is lowered; an unprivileged process could not raise the hard limit
        // again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit saved {};
    void (*previousHandler) (int);
};

TEST_F (PresetFileTest, FailedSaveLeavesTheExistingFileUntouched)
{
    const std::string old = "Old\nBEGIN_OSC_DATA\n/ampmode s BRIDGE\nEND_OSC_DATA";
    const juce::File target = dir.getChildFile ("keep.krp");
    write (target, old);

    {
        // The preset text is far longer than 100 bytes, so the save gets started and then fails
        // part of the way through.
        FileSizeLimit limit (100);
        const auto result = savePresetFile (root, name, target);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "Couldn't write to the file. The file would be larger than the system allows.");
    }
    EXPECT_EQ (bytesOf (target), old);
    EXPECT_EQ (filesInDir(), juce::StringArray ("keep.krp"));

    if (geteuid() != 0) // permissions do not stop root
    {
        // This blocks only the folder, not the file in it, which stays writable: the save must
        // fail because it cannot create its temporary file, and must not fall back to writing in
        // place.
        ASSERT_TRUE (dir.setReadOnly (true));
        EXPECT_TRUE (savePresetFile (root, name, target).failed());
        // Without this the folder case below could not create its directory.
        dir.setReadOnly (false);
        EXPECT_EQ (bytesOf (target), old);
    }

    EXPECT_TRUE (savePresetFile (root, name, dir.getChildFile ("missing/dir/x.krp")).failed());
    const juce::File folder = dir.getChildFile ("folder.krp");
    folder.createDirectory();
    EXPECT_TRUE (savePresetFile (root, name, folder).failed());
    EXPECT_TRUE (folder.isDirectory());
}

TEST_F (PresetFileTest, SavingOverALinkWritesWhereItLeadsAndKeepsThePermissions)
{
    // Gives the permission bits without the file type, or -1 if the file cannot be examined, which
    // equals no expected mode.
    const auto modeOf = [] (const juce::File& f) {
        struct stat st
        {
        };
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
    };
    const auto real = dir.getChildFile ("presets").getChildFile ("live.krp");
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    write (real, "old");
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
    // A chain of two links, the first absolute, the second relative to its folder.
    const auto second = dir.getChildFile ("presets").getChildFile ("current.krp");
    const auto first = dir.getChildFile ("live.krp");
    // A relative link counts from the folder that holds it, so this one leads to presets/live.krp.
    // Resolved against the folder of the first link it would name that first link again and never
    // reach the real file.
    ASSERT_EQ (::symlink ("live.krp", second.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (second.getFullPathName().toRawUTF8(), first.getFullPathName().toRawUTF8()), 0);

    const auto saved = savePresetFile (root, "Linked", first);
    ASSERT_TRUE (saved.wasOk()) << saved.getErrorMessage();
    EXPECT_TRUE (first.isSymbolicLink());
    EXPECT_TRUE (second.isSymbolicLink());
    EXPECT_EQ (bytesOf (real), "Linked\n" + treeText());
    EXPECT_EQ (modeOf (real), 0600) << "a private preset stays private";

    // Other permissions are kept as they were too.
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0640), 0);
    // A result of 0600 could also come from a writer that creates all its files private; a second
    // mode shows that the old file's own mode is carried over.
    ASSERT_TRUE (savePresetFile (root, "Linked", real).wasOk());
    EXPECT_EQ (modeOf (real), 0640);

    // A link whose target does not exist yet makes it.
    const auto dangling = dir.getChildFile ("later.krp");
    ASSERT_EQ (::symlink ("presets/later.krp", dangling.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (savePresetFile (root, "Linked", dangling).wasOk());
    EXPECT_TRUE (dangling.isSymbolicLink());
    EXPECT_EQ (bytesOf (dir.getChildFile ("presets/later.krp")), "Linked\n" + treeText());
}

TEST_F (PresetFileTest, UnusableFilesChangeNothing)
{
    name = "Current";
    const std::string before = treeText();

    struct Case
    {
        const char* what;
        juce::File file;
        // The line where the check fails, counted from 1 with the name line included; 0 when the
        // file is refused before its text is looked at.
        int line;
        std::string reason;
    };
    const juce::File sparse = dir.getChildFile ("huge.krp");
    {
        juce::FileOutputStream out (sparse);
        // Writing one byte at this offset makes the file one byte larger than the limit without
        // writing out everything before it. The stream's scope ends before the load, so the byte
        // has reached the file by then.
        out.setPosition (maxPresetFileSize);
        out.writeByte ('x');
    }
    write (dir.getChildFile ("plain.krp"), "Club\n/ampmode s BRIDGE");
    write (dir.getChildFile ("half.krp"), "Club\nBEGIN_OSC_DATA\n/ampmode s BRIDGE\n/channel/3/delay fi 1 1\nEND_OSC_DATA");
    dir.getChildFile ("folder.krp").createDirectory();
    const Case cases[] = {
        { "missing", dir.getChildFile ("none.krp"), 0, "no such file" },
        { "a directory", dir.getChildFile ("folder.krp"), 0, "not a regular file" },
        { "too large", sparse, 0, presetTooLargeReason },
        { "no framing", dir.getChildFile ("plain.krp"), 2, "no BEGIN_OSC_DATA line" },
        { "fails half-way", dir.getChildFile ("half.krp"), 4, "no parameter node at \"/channel/3/delay\"" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto check = loadPresetFile (root, c.file, &name);
        EXPECT_FALSE (check);
        EXPECT_EQ (check.line, c.line);
        EXPECT_EQ (check.reason, c.reason);
        EXPECT_EQ (name, "Current");
        EXPECT_EQ (treeText(), before);
    }
}

namespace
{
/** A process that starts saving `target` through a CheckedFileWriter, writes half a preset and
    waits, holding the save open, until `release` closes its pipe (then it ends without finishing,
    like a killed save) or it is killed. */
struct HalfSavingProcess
{
    explicit HalfSavingProcess (const juce::File& target)
    {
        // The first pipe brings the temporary file's path up to the parent; the second carries no
        // data, and only its closing tells the child to end.
        int up[2], down[2];
        // On failure pid stays -1, so end() does nothing, and the test stops when it finds no
        // temporary file.
        if (::pipe (up) != 0 || ::pipe (down) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::close (up[0]);
            ::close (down[1]);
            CheckedFileWriter writer (target);
            const std::string half = "Half\nBEGIN_OSC_DATA\n/ampmode s BRIDGE\n";
            const std::string path = writer.write (half.data(), half.size())
                ? writer.temporaryFile().getFullPathName().toStdString()
                : std::string();
            // The extra byte is the terminating NUL, which tells the parent that the path is
            // complete. It is sent after the write, so the half preset is already written once the
            // constructor returns.
            [[maybe_unused]] auto w = ::write (up[1], path.c_str(), path.size() + 1);
            char c;
            [[maybe_unused]] auto r = ::read (down[0], &c, 1);
            ::_exit (0); // no destructor: the temporary file stays, as after a kill
        }
        ::close (up[1]);
        ::close (down[0]);
        toChild = down[1];
        std::string path;
        char c;
        // Reading ends at the NUL, or at end of file if the child dies early; the latter works
        // only because the parent has closed its own copy of the write end.
        while (::read (up[0], &c, 1) == 1 && c != 0)
            path += c;
        ::close (up[0]);
        temporary = juce::File (path);
    }
    // A child forked later inherits the write end of this object's pipe, so objects released this
    // way must end in reverse order of creation, as local variables do.
    ~HalfSavingProcess() { end (false); }

    /** Ends the process: killed, or let go to end by itself. */
    void end (bool kill)
    {
        // Makes a second call harmless, such as the destructor's after an explicit end. It also
        // keeps -1 away from kill(), where it would address every process that may be signalled.
        if (pid <= 0)
            return;
        if (kill)
            ::kill (pid, SIGKILL);
        ::close (toChild);
        // Once the wait returns, the child is gone and its files are closed, so a following save
        // meets a writer that is really dead.
        int status = 0;
        ::waitpid (pid, &status, 0);
        pid = -1;
    }

    pid_t pid = -1;
    int toChild = -1;
    juce::File temporary;
};
} // namespace

TEST_F (PresetFileTest, NextSaveRemovesTemporaryFilesOfDeadWritersOnly)
{
    const juce::File target = dir.getChildFile ("live.krp");
    // Has the same ".saving-" marker as a real temporary file but only four digits after it, so a
    // clean-up that matched the marker alone would delete it.
    write (dir.getChildFile (".hidden.saving-1234"), "not one of ours: not eight hex digits");
    write (dir.getChildFile ("notes.txt"), "a file of the user's");

    HalfSavingProcess killed (target), living (dir.getChildFile ("other.krp"));
    ASSERT_TRUE (killed.temporary.existsAsFile());
    ASSERT_TRUE (living.temporary.existsAsFile());
    EXPECT_TRUE (isSaveTemporaryName (killed.temporary.getFileName().toRawUTF8()));
    EXPECT_TRUE (killed.temporary.getFileName().startsWith (".live.krp.saving-"));
    killed.end (true);

    // A save of this process still being written, on another target in the same folder.
    CheckedFileWriter inProcess (dir.getChildFile ("mine.krp"));
    ASSERT_FALSE (inProcess.failed());
    ASSERT_TRUE (inProcess.write ("Mine\n", 5));

    name = "Saved";
    ASSERT_TRUE (savePresetFile (root, name, target).wasOk());
    EXPECT_FALSE (killed.temporary.exists()) << "the dead writer's file is removed";
    EXPECT_TRUE (living.temporary.existsAsFile()) << "the live writer's file stays";
    EXPECT_TRUE (inProcess.temporaryFile().existsAsFile()) << "so does this process's own";
    EXPECT_EQ (bytesOf (target), "Saved\n" + treeText());

    // The save in this process finishes undisturbed; the other process ends without finishing,
    // and the next save removes what it left.
    ASSERT_TRUE (inProcess.finish().ok);
    EXPECT_EQ (bytesOf (dir.getChildFile ("mine.krp")), "Mine\n");
    // The child leaves through _exit, so its writer never cleans up and the file becomes a
    // leftover like that of the killed process.
    living.end (false);
    ASSERT_TRUE (living.temporary.existsAsFile());
    ASSERT_TRUE (savePresetFile (root, name, target).wasOk());
    // There is no other.krp, since that save never finished, and both files that are not the
    // saver's own are still there.
    EXPECT_EQ (filesInDir().joinIntoString (" "), ".hidden.saving-1234 live.krp mine.krp notes.txt");
}

// Two editors saving into one folder at once, each removing what dead saves left there: every
// save succeeds and ends complete, and nothing is left but the targets.
TEST_F (PresetFileTest, ConcurrentSavesIntoOneFolderAllSucceed)
{
    constexpr int savesPerProcess = 300;
    const juce::File shared = dir.getChildFile ("shared.krp");
    std::vector<pid_t> children;
    for (const char* savedAs : { "first", "second" })
    {
        const pid_t pid = ::fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            // Test failures recorded in a forked child would not reach the parent, so they are
            // counted and passed on as the exit status. That status keeps only eight bits, and 256
            // failures would read as 0, hence the cap at 100.
            int failures = 0;
            for (int i = 0; i < savesPerProcess; ++i)
            {
                // Even rounds make both processes compete for the shared file; odd rounds write a
                // file of their own, while the other process may be cleaning up the same folder.
                if (savePresetFile (root, savedAs, i % 2 == 0 ? shared : dir.getChildFile (juce::String (savedAs) + ".krp")).failed())
                    ++failures;
            }
            ::_exit (std::min (failures, 100));
        }
        children.push_back (pid);
    }
    for (const pid_t pid : children)
    {
        int status = 0;
        ASSERT_EQ (::waitpid (pid, &status, 0), pid);
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 0) << "saves failed";
    }
    EXPECT_EQ (filesInDir().joinIntoString (" "), "first.krp second.krp shared.krp");
    const std::string first = presetFileText (root, "first");
    const std::string second = presetFileText (root, "second");
    EXPECT_EQ (bytesOf (dir.getChildFile ("first.krp")), first);
    EXPECT_EQ (bytesOf (dir.getChildFile ("second.krp")), second);
    // Which process saved last is not determined, so either text is accepted, but it must be one
    // of them complete and not a mixture.
    EXPECT_TRUE (bytesOf (shared) == first || bytesOf (shared) == second);
}
