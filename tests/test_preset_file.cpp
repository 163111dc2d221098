#include <gtest/gtest.h>

#include "model/Nodes.h"
#include "presets/PresetFile.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace kr;

namespace
{
struct PresetFileTest : ::testing::Test
{
    PresetFileTest()
    {
        buildAddresses (root);
        rootNode = &root;
        readPresetText (INIT_DATA);
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kredit-presets", "");
        dir.createDirectory();
    }
    ~PresetFileTest() override
    {
        dir.setReadOnly (false, true);
        dir.deleteRecursively();
        rootNode = nullptr;
    }

    std::string bytesOf (const juce::File& f)
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        return std::string ((const char*) data.getData(), data.getSize());
    }
    void write (const juce::File& f, const std::string& bytes) { ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size())); }
    juce::StringArray filesInDir()
    {
        juce::StringArray names;
        for (auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false)) // hidden ones too
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
    std::string treeText()
    {
        presetLines.clear();
        return writePresetText();
    }

    Croot root;
    juce::File dir;
};
} // namespace

TEST (PresetFileName, ExtensionIsReplacedByKrp)
{
    struct Case { const char* in; const char* out; };
    for (auto c : { Case { "/p/live.txt", "/p/live.krp" }, { "/p/live", "/p/live.krp" }, { "/p/live.krp", "/p/live.krp" },
                    { "/p/a.b.c", "/p/a.b.krp" }, { "/p.d/live", "/p.d/live.krp" } })
        EXPECT_EQ (withPresetExtension (juce::File (c.in)).getFullPathName(), c.out);
}

TEST_F (PresetFileTest, SaveWritesNameThenFramedTreeWithoutFinalLineFeed)
{
    parseLine ("/channel/1/peq/3 sfff LS12 250 -3.5 0.7");
    presetName = "Club night";
    const juce::File target = dir.getChildFile ("live.krp");
    write (target, "an older preset that is longer than the new one will be ... " + std::string (4000, 'x'));

    ASSERT_TRUE (savePresetFile (target).wasOk());
    const std::string bytes = bytesOf (target);
    EXPECT_EQ (bytes, "Club night\n" + treeText());
    EXPECT_EQ (bytes.rfind ("Club night\nBEGIN_OSC_DATA\n/ampmode s DUAL\n", 0), 0u);
    EXPECT_NE (bytes.find ("\n/channel/1/peq/3 sfff LS12 250.0  -3.5 0.70\n"), std::string::npos);
    EXPECT_EQ (bytes.substr (bytes.size() - 13), "\nEND_OSC_DATA");
    EXPECT_EQ (filesInDir(), juce::StringArray ("live.krp")) << "no temporary file is left behind";

    // A name with a line break would start the data early: it is written on one line.
    presetName = "two\r\nlines";
    ASSERT_TRUE (savePresetFile (target).wasOk());
    EXPECT_EQ (bytesOf (target).rfind ("two  lines\nBEGIN_OSC_DATA\n", 0), 0u);
}

TEST_F (PresetFileTest, SavedFileLoadsBackWithItsName)
{
    parseLine ("/channel/2/deq/1/filt sff HP12 3k3 2.5");
    parseLine ("/ampmode s BIAMP1");
    presetName = "END_OSC_DATA"; // even a name like the end line
    const std::string saved = treeText();
    const juce::File target = dir.getChildFile ("roundtrip.krp");
    ASSERT_TRUE (savePresetFile (target).wasOk());

    readPresetText (INIT_DATA);
    ASSERT_NE (treeText(), saved);
    const auto check = loadPresetFile (target);
    ASSERT_TRUE (check) << check.reason;
    EXPECT_EQ (treeText(), saved);
    EXPECT_EQ (presetName, "END_OSC_DATA");

    // A byte-order mark and CRLF line ends, as a text editor may leave them.
    juce::String crlf = juce::String (bytesOf (target)).replace ("\n", "\r\n");
    write (target, "\xEF\xBB\xBF" "Edited\r\n" + crlf.fromFirstOccurrenceOf ("\r\n", false, false).toStdString());
    readPresetText (INIT_DATA);
    ASSERT_TRUE (loadPresetFile (target));
    EXPECT_EQ (treeText(), saved);
    EXPECT_EQ (presetName, "Edited");
}

// Simulates a full disk: the file size limit stops the write after a few bytes.
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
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
        FileSizeLimit limit (100);
        const auto result = savePresetFile (target);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "Couldn't write to the file.");
    }
    EXPECT_EQ (bytesOf (target), old);
    EXPECT_EQ (filesInDir(), juce::StringArray ("keep.krp"));

    if (geteuid() != 0) // permissions do not stop root
    {
        ASSERT_TRUE (dir.setReadOnly (true));
        EXPECT_TRUE (savePresetFile (target).failed());
        dir.setReadOnly (false);
        EXPECT_EQ (bytesOf (target), old);
    }

    EXPECT_TRUE (savePresetFile (dir.getChildFile ("missing/dir/x.krp")).failed());
    const juce::File folder = dir.getChildFile ("folder.krp");
    folder.createDirectory();
    EXPECT_TRUE (savePresetFile (folder).failed());
    EXPECT_TRUE (folder.isDirectory());
}

TEST_F (PresetFileTest, UnusableFilesChangeNothing)
{
    presetName = "Current";
    const std::string before = treeText();
    const auto linesBefore = presetLines;

    struct Case { const char* what; juce::File file; int line; std::string reason; };
    const juce::File sparse = dir.getChildFile ("huge.krp");
    {
        juce::FileOutputStream out (sparse);
        out.setPosition (maxPresetFileSize);
        out.writeByte ('x');
    }
    write (dir.getChildFile ("plain.krp"), "Club\n/ampmode s BRIDGE");
    write (dir.getChildFile ("half.krp"), "Club\nBEGIN_OSC_DATA\n/ampmode s BRIDGE\n/channel/3/delay fi 1 1\nEND_OSC_DATA");
    dir.getChildFile ("folder.krp").createDirectory();
    const Case cases[] = {
        { "missing", dir.getChildFile ("none.krp"), 0, "no such file" },
        { "a directory", dir.getChildFile ("folder.krp"), 0, "not a file" },
        { "too large", sparse, 0, "the file is too large to be a preset" },
        { "no framing", dir.getChildFile ("plain.krp"), 2, "no BEGIN_OSC_DATA line" },
        { "fails half-way", dir.getChildFile ("half.krp"), 4, "no parameter node at \"/channel/3/delay\"" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto check = loadPresetFile (c.file);
        EXPECT_FALSE (check);
        EXPECT_EQ (check.line, c.line);
        EXPECT_EQ (check.reason, c.reason);
        EXPECT_EQ (presetName, "Current");
        EXPECT_EQ (presetLines, linesBefore);
        EXPECT_EQ (treeText(), before);
    }
}
