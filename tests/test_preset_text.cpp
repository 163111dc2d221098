#include <gtest/gtest.h>

#include "model/Nodes.h"
#include "model/PresetText.h"
#include "model/ValueText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace kr;

namespace
{
/** A tree of the test's own, starting at all-zero indexes. */
struct PresetTextTest : ::testing::Test
{
    PresetTextTest() { buildAddresses (root); }

    Croot root;
    std::string name; // the preset's name, as the readers give it
};

// Takes a snapshot of every parameter's step in tree order. Two equal snapshots of one tree mean
// that nothing moved, even by a step too small to show in the text.
std::vector<int> indexesOf (Cnode& tree)
{
    std::vector<int> v;
    tree.forEachParameterNode ([&] (Cnode& n) {
        // The cast holds because forEachParameterNode visits nodes whose children are parameters.
        for (auto* c = n.firstChildOrNull(); c != nullptr; c = n.nextSiblingOrNull (c))
            v.push_back (static_cast<Cparam*> (c)->index);
    });
    return v;
}

// Lists the nodes that hold parameters, not the parameters themselves, in the order in which the
// writer puts out their lines.
std::vector<std::string> parameterAddresses (Cnode& tree)
{
    std::vector<std::string> v;
    tree.forEachParameterNode ([&] (Cnode& n) { v.push_back (n.address); });
    return v;
}

std::string framed (const std::string& body) { return "name\nBEGIN_OSC_DATA\n" + body + "\nEND_OSC_DATA"; }
} // namespace

TEST (InitData, IsFortyOneLinesPaddedToFortyOneCharacters)
{
    const std::string text = INIT_DATA;
    // A final line feed would make splitPresetLines return an empty 42nd line.
    ASSERT_NE (text.back(), '\n');
    const auto lines = splitPresetLines (text);
    ASSERT_EQ (lines.size(), 41u);
    EXPECT_EQ (lines.front(), "BEGIN_OSC_DATA");
    EXPECT_EQ (lines.back(), "END_OSC_DATA");
    // Runs over the 39 parameter lines and leaves out the first and last, which are the framing.
    for (std::size_t i = 1; i < 40; ++i)
    {
        EXPECT_EQ (lines[i].size(), 41u) << i;
        // Index 40 is the last character of a 41-character line; if it were not a blank, the line
        // would fill the width with no padding.
        EXPECT_NE (lines[i].find_last_not_of (' '), 40u) << "line " << i << " has no padding";
    }
    EXPECT_EQ (lines[1].substr (0, 15), "/ampmode s DUAL");
    EXPECT_EQ (lines[30].substr (0, 34), "/channel/2/xover/lp sf OFF 15k001 ");
}

TEST_F (PresetTextTest, DefaultAppliedThenWrittenGivesFramedTreeInOrder)
{
    ASSERT_EQ (readPresetText (root, INIT_DATA, &name), 0);
    EXPECT_EQ (name, "BEGIN_OSC_DATA");

    // The values of the default, each on its nearest step.
    Cchannel& a = *root.channel[0];
    Cchannel& b = *root.channel[1];
    EXPECT_EQ (root.ampmode->mode->text(), "DUAL");
    EXPECT_NEAR (a.peq->band[4]->freq->getValue(), 1000.0f, 0.1f);
    EXPECT_NEAR (a.peq->band[7]->freq->getValue(), 10000.0f, 1.0f);
    EXPECT_NEAR (a.xover->hp->freq->getValue(), 30.01f, 0.01f);
    EXPECT_NEAR (b.xover->hp->freq->getValue(), 2000.0f, 0.2f);
    EXPECT_NEAR (b.xover->lp->freq->getValue(), 15001.0f, 1.5f);
    EXPECT_NEAR (b.deq->band[1]->filt->freq->getValue(), 2000.0f, 0.2f);
    EXPECT_EQ (b.deq->band[1]->filt->type->text(), "BP");
    EXPECT_FLOAT_EQ (a.deq->band[0]->comp->thres->getValue(), -30.0f);
    EXPECT_FLOAT_EQ (a.deq->band[0]->comp->ratio->getValue(), 5.0f);
    EXPECT_FLOAT_EQ (a.deq->band[0]->time->rel->getValue(), 1000.0f);
    EXPECT_NEAR (b.limiter->thres->getValue(), 100.0f, 0.005f);
    EXPECT_FLOAT_EQ (b.limiter->hold->getValue(), 50.0f);

    const std::string nameLine = "caller's line";
    const std::string text = writePresetText (root, &nameLine);
    EXPECT_EQ (text, nameLine + "\n" + writePresetText (root));
    const auto lines = splitPresetLines (text);
    ASSERT_EQ (lines.size(), 42u);
    EXPECT_EQ (lines[0], "caller's line");
    EXPECT_EQ (lines[1], "BEGIN_OSC_DATA");
    EXPECT_EQ (lines[41], "END_OSC_DATA");
    EXPECT_NE (text.back(), '\n');

    const auto addresses = parameterAddresses (root);
    ASSERT_EQ (addresses.size(), 39u);
    for (std::size_t i = 0; i < 39; ++i)
    {
        const auto& line = lines[i + 2];
        EXPECT_EQ (line.compare (0, addresses[i].size() + 1, addresses[i] + " "), 0) << line;
        EXPECT_NE (line.back(), ' ') << line;
    }
    EXPECT_EQ (lines[2], "/ampmode s DUAL");
    EXPECT_EQ (lines[3], "/channel/1/peq/1 sfff PEQ 40.0  +0.0 1.00");
    EXPECT_EQ (lines[13], "/channel/1/xover/gain f  +0.0");
    EXPECT_EQ (lines[20], "/channel/1/delay fi   0.00 0");
    EXPECT_EQ (lines[31], "/channel/2/xover/lp sf OFF 15k00");
}

// Every step of every parameter survives its text: a step whose value the text holds exactly
// reads back as that step, and any other reads back as the step nearest the text's number. The
// line the preset writer makes of it is a valid preset line, read as the value alone is. (The
// frequencies and Qs of the crossover and the dynamic EQ have the PEQ band's range and format:
// every seventh of their steps; of the frequencies' and Qs' lines, every 61st; their top steps
// always.)
TEST_F (PresetTextTest, EveryStepReadsBackFromItsText)
{
    Cchannel& a = *root.channel[0];
    Cdeq& deq = *a.deq->band[0];
    Croot other;
    buildAddresses (other);
    std::vector<Cparam*> params; // every parameter of one node of each kind
    for (CparamNode* node : std::initializer_list<CparamNode*> { root.ampmode, a.peq->band[0], a.xover->hp, a.xover->gain,
                                                                 deq.comp, deq.time, deq.filt, a.delay, a.limiter })
        for (int k = 0; k < node->paramCount(); ++k)
            params.push_back (node->param (k));
    for (Cparam* param : params)
    {
        Cparam& p = *param;
        const auto& node = *static_cast<const CparamNode*> (p.parent);
        auto* again = static_cast<Cparam*> (other.findNode (p.address.substr (1)));
        ASSERT_NE (again, nullptr);
        int mismatches = 0, carried = 0;
        const int stride = p.kind == PARAM_LOG && p.parent != a.peq->band[0] ? 7 : 1;
        for (int i = p.minIndex; i <= p.maxIndex && mismatches < 5; i = i < p.maxIndex ? std::min (i + stride, p.maxIndex) : i + 1)
        {
            p.index = i;
            const bool wholeLine = p.kind != PARAM_LOG || i % 61 == 0 || i == p.maxIndex;
            std::string line = node.address + " " + node.getTypeTags();
            if (wholeLine)
                node.formatValues (line);
            const float value = p.getValue();
            const std::string text = p.text();
            const char* start = text.c_str() + text.find_first_not_of (' ');
            float number = 0.0f;
            const bool isNumber = p.kind != PARAM_CHOICE && p.kind != PARAM_INT;
            if (isNumber)
                parseFloatText (start, number);
            const bool exact = ! isNumber || std::fabs (number - value) <= 2e-6f * std::fabs (value) + 1e-7f;

            p.index = -1;
            ASSERT_EQ (p.parseValues (start), (int) std::strlen (start)) << p.address << " " << text;
            const int j = p.index;
            if (wholeLine)
            {
                ASSERT_EQ (parseLine (other, line), 0) << line;
                ASSERT_EQ (again->index, j) << line;
            }
            bool ok = j == i;
            if (! exact)
            {
                // a text that cannot carry the step exactly reads back to a step that
                // writes the same text again: saving and loading never drifts
                p.index = j;
                ok = p.text() == text;
            }
            carried += exact ? 1 : 0;
            if (! ok)
            {
                ++mismatches;
                ADD_FAILURE() << p.address << " step " << i << " wrote \"" << text << "\", read step " << j;
            }
        }
        EXPECT_GT (carried, 0) << p.address;
    }
}

// Whole lines carry each value to its own parameter, whatever blanks the formats put in front.
TEST_F (PresetTextTest, WholeTreeReadsBackValueByValue)
{
    std::mt19937 random (7);
    std::vector<Cparam*> written;
    root.forEachParameterNode ([&] (Cnode& n) {
        for (auto* c = n.firstChildOrNull(); c != nullptr; c = n.nextSiblingOrNull (c))
        {
            auto* p = static_cast<Cparam*> (c);
            p->index = (int) (random() % (unsigned) (p->maxIndex + 1));
            written.push_back (p);
        }
    });
    const std::string nameLine = "random";
    const std::string text = writePresetText (root, &nameLine);

    Croot other, single;
    buildAddresses (other);
    buildAddresses (single);
    ASSERT_EQ (readPresetText (other, text, &name), 0);
    EXPECT_EQ (name, "random");

    std::size_t k = 0;
    other.forEachParameterNode ([&] (Cnode& n) {
        for (auto* c = n.firstChildOrNull(); c != nullptr; c = n.nextSiblingOrNull (c), ++k)
        {
            const std::string value = written[k]->text();
            auto* alone = static_cast<Cparam*> (single.findNode (c->address.substr (1)));
            alone->parseValues (value.c_str() + value.find_first_not_of (' '));
            EXPECT_EQ (static_cast<Cparam*> (c)->index, alone->index) << c->address << " \"" << value << "\"";
        }
    });
    EXPECT_EQ (k, written.size());
}

TEST_F (PresetTextTest, ReadingIsLoose)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    const std::string body = "/channel/1/peq/2 sfff PEQ 1k +0.0 1.0";
    const Case cases[] = {
        { "framing in lower case after blanks and tabs", "n\n  \tbegin_osc_data\n" + body + "\n \tEnd_Osc_Data  " },
        { "framing with trailing text", "n\nBEGIN_OSC_DATA v2\n" + body + "\nEND_OSC_DATA.\n" },
        { "CRLF", "n\r\nBEGIN_OSC_DATA\r\n" + body + "\r\nEND_OSC_DATA\r\n" },
        { "CR", "n\rBEGIN_OSC_DATA\r" + body + "\rEND_OSC_DATA" },
        { "blank lines and lines without values", "n\nBEGIN_OSC_DATA\n\n   \n/ampmode\n/ampmode s\n" + body + "\n\nEND_OSC_DATA" },
        { "any blanks between fields and after the last value",
          "n\nBEGIN_OSC_DATA\n/channel/1/peq/2    sfff \t  PEQ   1k  \t +0.0   1.0     \nEND_OSC_DATA" },
        { "the begin line is the first line", "BEGIN_OSC_DATA\n" + body + "\nEND_OSC_DATA" },
        { "the type tags are not used", "n\nBEGIN_OSC_DATA\n/channel/1/peq/2 x PEQ 1k +0.0 1.0\nEND_OSC_DATA" },
        { "address components may be shortened", "n\nBEGIN_OSC_DATA\n/c/1/p/2 sfff PEQ 1k +0.0 1.0\nEND_OSC_DATA" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Put back to the first step so that each case has to set the values itself and cannot
        // live on the previous one's result.
        root.channel[0]->peq->band[1]->type->index = 0;
        root.channel[0]->peq->band[1]->freq->index = 0;
        // The checker and the reader must agree: what the check accepts, the reader applies with
        // result 0.
        ASSERT_TRUE (checkPresetText (c.text)) << checkPresetText (c.text).reason;
        EXPECT_EQ (readPresetText (root, c.text), 0);
        EXPECT_EQ (root.channel[0]->peq->band[1]->type->text(), "PEQ");
        EXPECT_NEAR (root.channel[0]->peq->band[1]->freq->getValue(), 1000.0f, 0.1f);
    }

    // The number forms of the value text.
    struct Value
    {
        const char* line;
        Cparam* param;
        float expected;
        // Zero where the value lies exactly on a step; otherwise wide enough for the nearest step.
        // The k is both decimal point and factor, so 15k001 means 15001.
        float tolerance;
    };
    Cchannel& b = *root.channel[1];
    const Value values[] = {
        { "/channel/2/xover/hp sf OFF 2k00", b.xover->hp->freq, 2000.0f, 0.2f },
        { "/channel/2/xover/lp sf OFF 15k001", b.xover->lp->freq, 15001.0f, 1.5f },
        { "/channel/2/xover/lp sf OFF 1k", b.xover->lp->freq, 1000.0f, 0.1f },
        { "/channel/2/xover/hp sf OFF 30.01", b.xover->hp->freq, 30.01f, 0.01f },
        { "/channel/2/limiter fff  100 100.0 50.0", b.limiter->thres, 100.0f, 0.005f },
        { "/channel/2/xover/gain f -3", b.xover->gain->gain, -3.0f, 0.0f },
        { "/channel/2/delay fi 1.5", b.delay->del, 1.5f, 0.0f },
    };
    for (const auto& v : values)
    {
        EXPECT_EQ (parseLine (root, v.line), 0) << v.line;
        EXPECT_NEAR (v.param->getValue(), v.expected, v.tolerance) << v.line;
    }
}

TEST_F (PresetTextTest, LineRules)
{
    Cpeq& band1 = *root.channel[0]->peq->band[0];
    Cdelay& delay = *root.channel[0]->delay;
    readPresetText (root, INIT_DATA);

    // Fewer values change only the ones given.
    EXPECT_EQ (parseLine (root, "/channel/1/peq/1 sfff HS6 2k5"), 0);
    EXPECT_EQ (band1.type->text(), "HS6");
    EXPECT_NEAR (band1.freq->getValue(), 2500.0f, 0.3f);
    EXPECT_FLOAT_EQ (band1.gain->getValue(), 0.0f);
    EXPECT_NEAR (band1.qual->getValue(), 1.0f, 0.0001f);

    // Values beyond the node's parameters are ignored; a value at most one step beyond an end of
    // its range (as a writer's rounding leaves it) lands on the end.
    EXPECT_EQ (parseLine (root, "/channel/1/delay fi 300.01 181 7 7"), 0);
    EXPECT_EQ (delay.del->index, delay.del->maxIndex);
    EXPECT_EQ (delay.pol->index, 180);
    EXPECT_EQ (parseLine (root, "/channel/1/delay fi -0.01 -1"), 0);
    EXPECT_EQ (delay.del->index, 0);
    EXPECT_EQ (delay.pol->index, 0);
    EXPECT_EQ (parseLine (root, "/channel/1/peq/1 sfff PEQ 20k00 -15.5 0.1"), 0);
    EXPECT_EQ (band1.freq->index, band1.freq->maxIndex);
    EXPECT_EQ (band1.gain->index, 0);
    EXPECT_EQ (band1.qual->index, 0);

    const auto before = indexesOf (root);
    struct Case
    {
        const char* line;
        int result;
    };
    for (auto c : { Case { "", 0 }, { "/ampmode", 0 }, { "/ampmode s", 0 }, { "   ", 0 }, { "/channel/1/peq/9 sfff PEQ 1k +0.0 1.0", -1 }, { "/channel/1 s PEQ", -1 }, // a node without parameters of its own
                    { "/channel/1/peq/1/freq f 1k", -1 },                                                                                                              // a parameter, not a node that holds them
                    { "/speaker i 4", -1 },                                                                                                                            // outside the tree
                    { "/channel/1/peq/1 sfff PEQ 1k +0.0 ", -1 },                                                                                                      // a blank after the last value wants one more
                    { "/channel/1/peq/1 sfff PEQ abc", -1 },
                    // not a value of its parameter: a decimal comma, a "k" after a point, a word
                    // with more after it, a sign or a point alone, a fraction for an integer
                    { "/channel/1/xover/lp sf LR24 1,8k", -1 },
                    { "/channel/1/xover/lp sf LR24 1.8k", -1 },
                    { "/channel/1/xover/lp sf LR24x 1k80", -1 },
                    { "/channel/1/xover/gain f -", -1 },
                    { "/channel/1/xover/gain f .", -1 },
                    { "/channel/1/delay fi 1.00 0.5", -1 },
                    { "/channel/1/delay fi 1.00 180deg", -1 },
                    // further than one step outside the range
                    { "/channel/1/xover/lp sf LR24 -1800", -1 },
                    { "/channel/1/xover/lp sf LR24 0", -1 },
                    { "/channel/1/xover/lp sf LR24 20k01", -1 },
                    { "/channel/1/xover/gain f -400.0", -1 },
                    { "/channel/1/xover/gain f +12.2", -1 },
                    { "/channel/1/delay fi 999 0", -1 },
                    { "/channel/1/delay fi -0.02 0", -1 },
                    { "/channel/1/delay fi 1.00 182", -1 },
                    { "/channel/1/delay fi 1.00 99999999999", -1 },
                    { "/channel/1/limiter fff -10 100 50", -1 },
                    { "/channel/1/peq/1 sfff PEQ 1k +0.0 0", -1 },
                    { "/channel/1/peq/1 sfff peq 1k", -1 }, // choice words are upper case
                    { "/ampmode s ", -1 },
                    { " /ampmode s DUAL", -1 } })
    {
        EXPECT_EQ (parseLine (root, c.line), c.result) << '"' << c.line << '"';
        EXPECT_EQ (indexesOf (root), before) << '"' << c.line << '"';
    }
}

// The text reader itself, as the preset document's loader relies on it: it stops at the first
// failing line; a text without framing applies nothing.
TEST_F (PresetTextTest, ReadStopsAtTheFirstFailingLine)
{
    const std::string text = framed ("/channel/1/peq/1 sfff HS6 2k5\n/channel/1/peq/9 sfff PEQ 1k +0.0 1.0\n"
                                     "/channel/1/peq/2 sfff LS6");
    EXPECT_EQ (readPresetText (root, text, &name), -1);
    EXPECT_EQ (root.channel[0]->peq->band[0]->type->text(), "HS6");
    EXPECT_EQ (root.channel[0]->peq->band[1]->type->text(), "OFF");
    EXPECT_EQ (name, "name");

    const auto before = indexesOf (root);
    for (const char* unframed : { "My preset\n/ampmode s BRIDGE", "x\nEND_OSC_DATA\n/ampmode s BRIDGE\nBEGIN_OSC_DATA",
                                  "x\nBEGIN_OSC_DATA\n/ampmode s BRIDGE", "" })
    {
        EXPECT_EQ (readPresetText (root, unframed, &name), 0);
        EXPECT_EQ (indexesOf (root), before);
    }
    EXPECT_EQ (name, "");
    readPresetText (root, "My preset\n/ampmode s BRIDGE", &name);
    EXPECT_EQ (name, "My preset");
}

TEST (PresetLines, SplitOnEveryLineEnd)
{
    using V = std::vector<std::string>;
    // An empty text has no lines at all, whereas "a" with a line feed has two, the second of them
    // empty.
    EXPECT_EQ (splitPresetLines (""), V {});
    EXPECT_EQ (splitPresetLines ("a"), (V { "a" }));
    EXPECT_EQ (splitPresetLines ("a\n"), (V { "a", "" }));
    EXPECT_EQ (splitPresetLines ("a\r\nb\rc\nd"), (V { "a", "b", "c", "d" }));
    // The ends are \r, \r\n and \n, with the pair counting once: three ends make four lines.
    EXPECT_EQ (splitPresetLines ("\r\r\n\n"), (V { "", "", "", "" }));
    // The length is passed because a NUL would otherwise end the literal. Inside a line the NUL is
    // kept, and the check refuses it later.
    EXPECT_EQ (splitPresetLines (std::string ("a\0b\nc", 5)), (V { std::string ("a\0b", 3), "c" }));
}

// Loading checks the whole text first: an invalid text changes nothing at all, and says where.
TEST_F (PresetTextTest, InvalidTextChangesNothingAndSaysWhere)
{
    readPresetText (root, INIT_DATA);
    name = "Current";
    const auto before = indexesOf (root);

    struct Case
    {
        const char* what;
        std::string text;
        int line;
        const char* reason;
    };
    const std::string good = "/channel/1/peq/1 sfff HS6 2k5\n/ampmode s BRIDGE";
    const Case cases[] = {
        { "no framing", "Club\n/ampmode s BRIDGE", 2, "no BEGIN_OSC_DATA line" },
        { "empty", "", 1, "no BEGIN_OSC_DATA line" },
        { "no end", "Club\nBEGIN_OSC_DATA\n" + good, 4, "no END_OSC_DATA line after the BEGIN_OSC_DATA line on line 2" },
        { "end before begin", "END_OSC_DATA\nBEGIN_OSC_DATA\n" + good, 1,
          "the END_OSC_DATA line comes before the BEGIN_OSC_DATA line" },
        { "unknown node after good lines", framed (good + "\n/channel/1/peq/9 sfff PEQ 1k +0.0 1.0"), 5,
          "no parameter node at \"/channel/1/peq/9\"" },
        { "node without parameters", framed (good + "\n/channel/1 s PEQ"), 5, "\"/channel/1\" holds no parameters of its own" },
        { "unreadable value", framed (good + "\n/channel/1/peq/3 sfff PEQ 1k x9"), 5,
          "cannot read the gain value of \"/channel/1/peq/3\" from \"x9\"" },
        { "missing value", framed ("/channel/1/xover/hp sf BUT12 "), 3, "the freq value of \"/channel/1/xover/hp\" is missing" },
        { "unknown choice", framed ("/ampmode s QUAD"), 3, "cannot read the mode value of \"/ampmode\" from \"QUAD\"" },
        { "decimal comma after good lines", framed (good + "\n/channel/1/xover/lp sf LR24 1,8k"), 5,
          "cannot read the freq value of \"/channel/1/xover/lp\" from \"1,8k\"" },
        { "frequency below the range", framed ("/channel/1/xover/lp sf LR24 -1800"), 3,
          "the freq value of \"/channel/1/xover/lp\", -1800, lies outside its range, 20.0 to 20k00" },
        { "gain below the range", framed ("/channel/2/xover/gain f -400.0"), 3,
          "the gain value of \"/channel/2/xover/gain\", -400.0, lies outside its range, -12.0 to +12.0" },
        { "delay above the range", framed ("/channel/1/delay fi 99999 0"), 3,
          "the del value of \"/channel/1/delay\", 99999, lies outside its range, 0.00 to 300.00" },
        { "NUL byte", framed (good + std::string ("\n/ampmode s DUAL\0junk", 20)), 5, "the line holds a NUL byte" },
        { "binary junk as address", framed (good + "\n\x01\xff\xfe\x80 z 1"), 5, "no parameter node at \"\\x01\\xFF\\xFE\\x80\"" },
        { "invalid UTF-8 value", framed ("/ampmode s \xc3\x28"), 3, "cannot read the mode value of \"/ampmode\" from \"\\xC3(\"" },
        { "leading blank", framed (" /ampmode s DUAL"), 3, "the line does not begin with an address" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto check = loadPresetText (root, c.text, &name);
        EXPECT_FALSE (check);
        EXPECT_EQ (check.line, c.line);
        EXPECT_EQ (check.reason, c.reason);
        EXPECT_EQ (indexesOf (root), before);
        EXPECT_EQ (name, "Current");
    }

    // A valid text applies as the reader does and sets the name.
    const auto check = loadPresetText (root, "Club\nBEGIN_OSC_DATA\n" + good + "\nEND_OSC_DATA", &name);
    EXPECT_TRUE (check) << check.reason;
    EXPECT_EQ (root.ampmode->mode->text(), "BRIDGE");
    EXPECT_EQ (name, "Club");
}

// A name line that reads like the end line does not hide the data after the begin line.
TEST_F (PresetTextTest, EndLineAsNameDoesNotHideTheData)
{
    const auto check = loadPresetText (root, "END_OSC_DATA\nBEGIN_OSC_DATA\n/ampmode s STEREO\nEND_OSC_DATA", &name);
    EXPECT_TRUE (check) << check.reason;
    EXPECT_EQ (root.ampmode->mode->text(), "STEREO");
    EXPECT_EQ (name, "END_OSC_DATA");
}

TEST_F (PresetTextTest, HostileInputIsRefusedOrAppliedWhole)
{
    readPresetText (root, INIT_DATA);
    const auto before = indexesOf (root);

    // Random bytes, with and without framing around them.
    std::mt19937 random (3);
    for (int round = 0; round < 200; ++round)
    {
        std::string junk (1 + random() % 4096, '\0');
        for (auto& c : junk)
            c = (char) (random() % 256);
        for (const auto& text : { junk, framed (junk) })
        {
            const auto check = loadPresetText (root, text);
            if (! check)
                ASSERT_EQ (indexesOf (root), before) << "round " << round << ": " << check.reason;
            else
                readPresetText (root, INIT_DATA); // a lucky valid text; start again from the default
        }
    }

    // A 10 MB value: a number too large for a float lies outside every range.
    const std::string digits (10 * 1024 * 1024, '9');
    auto check = loadPresetText (root, framed ("/channel/1/peq/1 sfff PEQ " + digits + " +3 2"));
    EXPECT_EQ (check.reason, "the freq value of \"/channel/1/peq/1\", " + std::string (24, '9') + "..., lies outside its range, 20.0 to 20k00");
    EXPECT_EQ (indexesOf (root), before);

    // A 10 MB address is no node; a 10 MB line of blanks is ignored.
    const auto afterLongValue = indexesOf (root);
    check = loadPresetText (root, framed ("/" + std::string (10 * 1024 * 1024, 'c') + " s DUAL"));
    EXPECT_EQ (check.line, 3);
    EXPECT_EQ (check.reason, "no parameter node at \"/" + std::string (63, 'c') + "...\"");
    EXPECT_TRUE (loadPresetText (root, framed (std::string (10 * 1024 * 1024, ' '))));
    EXPECT_EQ (indexesOf (root), afterLongValue);

    // Thousands of lines: all applied in order, or none when the last one fails.
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "/channel/2/delay fi " + std::to_string (i % 300) + ".5 " + std::to_string (i % 181) + "\n";
    ASSERT_TRUE (loadPresetText (root, framed (many + "/ampmode s BIAMP2")));
    EXPECT_FLOAT_EQ (root.channel[1]->delay->del->getValue(), 4999 % 300 + 0.5f);
    EXPECT_EQ (root.channel[1]->delay->pol->index, 4999 % 181);
    const auto afterMany = indexesOf (root);
    check = loadPresetText (root, framed ("/ampmode s DUAL\n" + many + "/channel/2/delay fi x"));
    EXPECT_EQ (check.line, 5004);
    EXPECT_EQ (indexesOf (root), afterMany);
}
