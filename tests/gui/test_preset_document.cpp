/*
 * Checks that a preset document loads into and saves from the session it is given, and that its
 * list of recent files outlives a restart and copes with bad settings files. Each fixture test
 * builds a session, a settings store and a document over both, writes preset files into a scratch
 * folder, then compares the title, the tree's text and the recent list. Loading feeds that list
 * while saving leaves it alone. The last two tests use no fixture: one changes XDG_CONFIG_HOME and
 * puts it back, the other opens the main window, whose settings then live in the scratch
 * configuration folder.
 */
#include "support/UniqueDirectory.h"
#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "model/Nodes.h"
#include "app/PresetDocument.h"
#include "support/ScriptedQuestions.h"
#include "support/TestRack.h"

#include <cstdlib>
#include <sys/stat.h>

using namespace kr;

namespace
{
// Settings of the program go to a scratch configuration directory, never the user's.
struct ScratchConfigHome : ::testing::Environment
{
    void SetUp() override
    {
        home = kr::test::uniqueTempDirectory ("kredit-config");
        home.createDirectory();
        // Settings paths are worked out from this variable, so it has to be set before a test asks
        // for the shared settings instance.
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override { home.deleteRecursively(); }
    juce::File home;
};
// Registered during static initialization, before main runs the tests. GoogleTest takes ownership
// of the object, so it is not deleted here; the pointer exists to give the call a place at
// namespace scope.
const auto* const scratchConfigHome = ::testing::AddGlobalTestEnvironment (new ScratchConfigHome);

// Members are initialized in the order they are declared, and later ones use earlier ones: the
// session takes the questions, root is a reference into the session's tree, and the settings file
// lies under dir. Keep that order when adding members.
struct PresetDocumentTest : ::testing::Test
{
    PresetDocumentTest()
    {
        dir.createDirectory();
        settings = std::make_unique<presetSettings> (settingsFile);
        document = std::make_unique<presetDocument> (*session, *settings);
    }
    ~PresetDocumentTest() override
    {
        // The document was built on the settings and the session, so it goes first; the folder is
        // deleted last, once nothing is left that works on a file in it.
        document.reset();
        settings.reset();
        dir.deleteRecursively();
    }

    juce::File preset (const juce::String& name, const std::string& firstLine, const std::string& body = "/ampmode s STEREO")
    {
        auto f = dir.getChildFile (name);
        const std::string text = firstLine + "\nBEGIN_OSC_DATA\n" + body + "\nEND_OSC_DATA";
        f.replaceWithData (text.data(), text.size());
        return f;
    }
    static std::string treeText (const Croot& tree) { return writePresetText (tree); }
    juce::StringArray recent() const { return settings->recentFilePaths(); }

    test::ScriptedQuestions questions;
    std::unique_ptr<AmpSession> session = test::makeSession (questions, {});
    Croot& root = session->tree();
    juce::File dir = kr::test::uniqueTempDirectory ("kredit-doc");
    juce::File settingsFile = dir.getChildFile ("config/KR Edit/settings.xml");
    std::unique_ptr<presetSettings> settings;
    std::unique_ptr<presetDocument> document;
};
} // namespace

TEST_F (PresetDocumentTest, ConstructionAppliesTheDefault)
{
    EXPECT_EQ (document->getDocumentTitle(), "BEGIN_OSC_DATA");
    // The expected state comes from reading the same default text into an untouched tree, so this
    // test holds when the default's values change.
    Croot fresh;
    buildAddresses (fresh);
    readPresetText (fresh, INIT_DATA);
    EXPECT_EQ (treeText (root), treeText (fresh));
    EXPECT_EQ (document->getLastDocumentOpened(), juce::File());
}

TEST_F (PresetDocumentTest, SaveAsWritesKrpWithTheNameAndLeavesRecentFiles)
{
    document->setPresetName ("Live set");
    // The four flags switch off the overwrite question, the file chooser, the failure message and
    // the wait cursor, so no dialog can hold up the test.
    const auto result = document->saveAs (dir.getChildFile ("live.txt"), false, false, false, false);
    EXPECT_EQ (result, juce::FileBasedDocument::savedOk);
    EXPECT_FALSE (dir.getChildFile ("live.txt").exists());
    const auto text = dir.getChildFile ("live.krp").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("Live set\nBEGIN_OSC_DATA\n/ampmode s DUAL\n"));
    EXPECT_TRUE (text.endsWith ("\nEND_OSC_DATA"));
    EXPECT_EQ (document->getDocumentTitle(), "Live set");
    EXPECT_TRUE (recent().isEmpty());

    EXPECT_EQ (document->saveAs (dir.getChildFile ("no/such/dir/x.krp"), false, false, false, false),
               juce::FileBasedDocument::failedToWriteToFile);
}

TEST_F (PresetDocumentTest, LoadSetsTitleTreeAndRecentFiles)
{
    const auto club = preset ("club.krp", "Club");
    ASSERT_TRUE (document->loadFrom (club, false, false).wasOk());
    EXPECT_EQ (document->getDocumentTitle(), "Club");
    EXPECT_EQ (root.ampmode->mode->text(), "STEREO");
    EXPECT_EQ (document->getLastDocumentOpened(), club);

    // The chosen path's extension is replaced; the chosen path is what is remembered.
    const auto chosen = preset ("jazz.txt", "not this one");
    // Both files exist and differ: jazz.txt holds STEREO under another name, jazz.krp holds
    // BRIDGE. Title and mode below therefore tell which of the two was read.
    preset ("jazz.krp", "Jazz", "/ampmode s BRIDGE");
    ASSERT_TRUE (document->loadFrom (chosen, false, false).wasOk());
    EXPECT_EQ (document->getDocumentTitle(), "Jazz");
    EXPECT_EQ (root.ampmode->mode->text(), "BRIDGE");
    EXPECT_EQ (recent(), juce::StringArray (chosen.getFullPathName(), club.getFullPathName()));

    // Loading again moves the entry to the front; eleven files keep the ten newest.
    ASSERT_TRUE (document->loadFrom (club, false, false).wasOk());
    EXPECT_EQ (recent(), juce::StringArray (club.getFullPathName(), chosen.getFullPathName()));
    juce::StringArray expected;
    for (int i = 0; i < 11; ++i)
    {
        const auto f = preset ("p" + juce::String (i) + ".krp", "P" + std::to_string (i));
        ASSERT_TRUE (document->loadFrom (f, false, false).wasOk());
        // Inserting at the front mirrors the newest-first order. After eleven rounds p10 is at
        // index 0 and p0 at index 10, so removing index 10 leaves p10 to p1; club and jazz have
        // been pushed out as well.
        expected.insert (0, f.getFullPathName());
    }
    expected.removeRange (10, 1);
    EXPECT_EQ (recent(), expected);
    EXPECT_EQ (document->getLastDocumentOpened().getFileName(), "p10.krp");

    // Saving does not touch the list.
    document->saveAs (dir.getChildFile ("saved.krp"), false, false, false, false);
    EXPECT_EQ (recent(), expected);
}

TEST_F (PresetDocumentTest, InvalidFileChangesNothingAndIsNotRemembered)
{
    // BIAMP1 is neither the default mode nor the BRIDGE of the bad files below, so both a reset
    // and a partial load would change the tree's text.
    const auto good = preset ("good.krp", "Good", "/ampmode s BIAMP1");
    ASSERT_TRUE (document->loadFrom (good, false, false).wasOk());
    const std::string before = treeText (root);

    auto noFraming = dir.getChildFile ("plain.krp");
    noFraming.replaceWithText ("Club\n/ampmode s BRIDGE");
    // The first body line is valid and the second breaks off, its tags announcing a string and
    // three floats. Had the loader applied lines as it read them, the mode would already be BRIDGE
    // when the error came.
    const auto halfWay = preset ("half.krp", "Half", "/ampmode s BRIDGE\n/channel/1/peq/1 sfff PEQ x");
    const auto binary = dir.getChildFile ("binary.krp");
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end.
    binary.replaceWithData ("\0\x01\xff\xfe\n\0", 6);

    for (const auto& f : { noFraming, halfWay, binary })
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        const auto result = document->loadFrom (f, false, false);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "Not a valid Preset (.krp) file");
        EXPECT_EQ (document->getDocumentTitle(), "Good");
        EXPECT_EQ (treeText (root), before);
        EXPECT_EQ (recent(), juce::StringArray (good.getFullPathName()));
    }
    // The result carries a general message, while the detail is kept here for the latest attempt:
    // binary, the last in the loop, whose newline gives it a second line that is not the marker.
    EXPECT_EQ (document->lastLoadProblem(), "line 2: no BEGIN_OSC_DATA line");

    // A missing file fails in the framework, before the document is asked.
    EXPECT_TRUE (document->loadFrom (dir.getChildFile ("none.krp"), false, false).failed());
    EXPECT_EQ (recent(), juce::StringArray (good.getFullPathName()));
}

// The document loads into and saves the session it works on (its tree and preset name), and no
// other; pointed at another session, that one's.
TEST_F (PresetDocumentTest, WorksOnTheSessionItWasGiven)
{
    auto other = test::makeSession (questions, {});
    const std::string otherBefore = treeText (other->tree());
    ASSERT_TRUE (document->loadFrom (preset ("club.krp", "Club", "/ampmode s BIAMP2"), false, false).wasOk());
    EXPECT_EQ (root.ampmode->mode->text(), "BIAMP2");
    EXPECT_EQ (session->presetName(), "Club");
    EXPECT_EQ (treeText (other->tree()), otherBefore);
    const auto saved = dir.getChildFile ("root.krp");
    ASSERT_EQ (document->saveAs (saved, false, false, false, false), juce::FileBasedDocument::savedOk);
    EXPECT_TRUE (saved.loadFileAsString().startsWith ("Club\n"));
    // The newlines on both sides make this match a whole line of the file.
    EXPECT_TRUE (saved.loadFileAsString().contains ("\n/ampmode s BIAMP2\n"));

    document->setSession (*other);
    // The title follows the session at once, before anything is loaded: "Club" stays with the
    // first one.
    EXPECT_EQ (document->getDocumentTitle(), "BEGIN_OSC_DATA");
    const std::string rootBefore = treeText (root);
    ASSERT_TRUE (document->loadFrom (preset ("way.krp", "Way", "/ampmode s BRIDGE"), false, false).wasOk());
    EXPECT_EQ (other->tree().ampmode->mode->text(), "BRIDGE");
    EXPECT_EQ (other->presetName(), "Way");
    EXPECT_EQ (treeText (root), rootBefore);
    EXPECT_EQ (session->presetName(), "Club");
    document->setSession (*session); // the other session goes first
}

TEST_F (PresetDocumentTest, RecentFilesSurviveARestart)
{
    const auto a = preset ("a.krp", "A");
    const auto b = preset ("b.krp", "B");
    const auto gone = preset ("gone.krp", "Gone");
    for (const auto& f : { a, gone, b })
        ASSERT_TRUE (document->loadFrom (f, false, false).wasOk());
    // The file is there while the settings object is still alive, so the list is written on
    // loading and not put off until destruction. Its parent folders were not made by the test
    // either.
    ASSERT_TRUE (settingsFile.existsAsFile());

    // The next run reads the list back, without the files that have gone meanwhile.
    gone.deleteFile();
    document.reset();
    settings.reset();
    presetSettings next (settingsFile);
    // Loaded as a, gone, b, the list was b, gone, a; without the deleted file b and a keep their
    // order.
    EXPECT_EQ (next.recentFilePaths(), juce::StringArray (b.getFullPathName(), a.getFullPathName()));
    EXPECT_EQ (next.newestRecentFile(), b);

    // The store is plain XML under the key recentFiles.
    auto xml = juce::parseXML (settingsFile);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->toString().contains ("recentFiles"));
}

TEST_F (PresetDocumentTest, CorruptOrUnreadableSettingsGiveAnEmptyList)
{
    const auto a = preset ("a.krp", "A");
    const auto junkFile = dir.getChildFile ("junk.xml");
    // Sixteen bytes, counted by hand because of the zeros among them.
    junkFile.replaceWithData ("PROP\xff\xff\xff\x7f\x05\0\0\0<xml", 16); // the binary form's mark, then junk
    const auto wrongXml = dir.getChildFile ("wrong.xml");
    // Well-formed XML with four entries separated by encoded newlines: a relative path, an empty
    // line and the same absolute path twice. One entry is expected to remain.
    wrongXml.replaceWithText ("<PROPERTIES><VALUE name=\"recentFiles\" val=\"relative/path&#10;&#10;" + a.getFullPathName()
                              + "&#10;" + a.getFullPathName() + "\"/></PROPERTIES>");
    const auto folder = dir.getChildFile ("folder.xml");
    folder.createDirectory();
    // A FIFO nobody writes to: read, it would hold the editor before its window shows.
    const auto fifo = dir.getChildFile ("fifo.xml");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    EXPECT_TRUE (presetSettings (junkFile).recentFilePaths().isEmpty());
    EXPECT_TRUE (presetSettings (folder).recentFilePaths().isEmpty());
    EXPECT_TRUE (presetSettings (fifo).recentFilePaths().isEmpty());
    EXPECT_EQ (presetSettings (wrongXml).recentFilePaths(), juce::StringArray (a.getFullPathName()));

    // A list that cannot be written still works for the run, and the FIFO is left as it is.
    for (const auto& unusable : { folder, fifo })
    {
        presetSettings unwritable (unusable);
        unwritable.addRecentFile (a);
        EXPECT_EQ (unwritable.newestRecentFile(), a);
    }
    // The keyword struct is required, since POSIX also declares a function called stat that hides
    // the type's name.
    struct stat st
    {
    };
    EXPECT_TRUE (::stat (fifo.getFullPathName().toRawUTF8(), &st) == 0 && S_ISFIFO (st.st_mode));
}

TEST (PresetSettingsLocation, FollowsXdgConfigHome)
{
    const char* saved = std::getenv ("XDG_CONFIG_HOME");
    // Copied into a string because the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::string restore = saved != nullptr ? saved : "";

    setenv ("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ (presetSettings::settingsFileLocation().getFullPathName(), "/somewhere/config/KR Edit/settings.xml");
    // An empty value and a relative path both fall back to .config in the home folder.
    for (const char* unusable : { "", "relative/config" })
    {
        setenv ("XDG_CONFIG_HOME", unusable, 1);
        EXPECT_EQ (presetSettings::settingsFileLocation(),
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/KR Edit/settings.xml"));
    }
    // Later tests rely on the scratch folder, so the old value must return. Had the variable been
    // unset, it becomes empty, which the loop above shows to mean the home folder's default.
    setenv ("XDG_CONFIG_HOME", restore.c_str(), 1);
}

// The editor's window creates the document after showing itself; the tree then holds the default.
TEST (MainWindowPresets, WindowCreatesTheDocumentWithTheDefault)
{
    {
        MainWindow window ("KR Edit", [] { return std::make_unique<test::NoDevices>(); });
        auto& document = window.getPresetDocument();
        const auto& tree = window.getTree();
        EXPECT_EQ (document.getDocumentTitle(), "BEGIN_OSC_DATA");
        EXPECT_EQ (tree.ampmode->mode->text(), "DUAL");
        // Accepts 14999.5 to 15002.5. Index 1 is the second channel, as the array counts from 0.
        EXPECT_NEAR (tree.channel[1]->xover->lp->freq->getValue(), 15001.0f, 1.5f);
        // Comparing addresses shows that the window uses the shared settings object itself, not an
        // equal copy.
        EXPECT_EQ (&document.getSettings(), &presetSettings::instance());
        EXPECT_EQ (presetSettings::instance().getFile(), presetSettings::settingsFileLocation());
    }
}
