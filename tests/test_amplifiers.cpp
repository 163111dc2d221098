// Several amplifiers present: which one the editor opens, which ones kredit-cli's --device
// picks, who each one is, and the list that follows them as they come and go.
#include "test_emulator_client.h"

#include "link/Amplifiers.h"
#include "link/VirtualHidBus.h"
#include "support/VirtualDevice.h"

#include <atomic>

using namespace kr;

namespace
{
AmplifierInfo amp (const std::string& path, const std::string& name)
{
    AmplifierInfo a;
    a.path = path;
    a.name = name;
    a.identified = true;
    return a;
}

/** Waits up to 5 s for `done`. */
bool eventually (const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && ! done(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return done();
}
} // namespace

TEST (AmplifierChoice, TheRememberedOneByNameAndPathElseTheFirst)
{
    const auto a = amp ("/bus/a.sock", "LEFT"), b = amp ("/bus/b.sock", "RIGHT"), c = amp ("/bus/c.sock", "LEFT"),
               d = amp ("/bus/d.sock", "SUB");
    auto unknown = a;
    unknown.identified = false;
    unknown.name.clear();
    struct Case
    {
        const char* what;
        std::vector<AmplifierInfo> present;
        RememberedAmplifier remembered;
        int chosen;
    };
    const Case cases[] = {
        { "no amplifier", {}, { "LEFT", "/bus/a.sock" }, -1 },
        { "one, nothing remembered", { b }, {}, 0 },
        { "one, another remembered", { b }, { "LEFT", "/bus/a.sock" }, 0 },
        { "several, nothing remembered: the first", { b, a, d }, {}, 0 },
        { "several, the remembered one there", { b, a, d }, { "LEFT", "/bus/a.sock" }, 1 },
        { "the remembered one gone: the first", { b, d }, { "LEFT", "/bus/a.sock" }, 0 },
        { "a name two share: the path decides", { a, b, c }, { "LEFT", "/bus/c.sock" }, 2 },
        { "a name two share, at neither path: the first of them", { b, c, a }, { "LEFT", "/bus/x.sock" }, 1 },
        { "moved to another port: the name decides", { b, d, c }, { "LEFT", "/bus/b.sock" }, 2 },
        { "renamed elsewhere, same port: the path", { b, d }, { "OLDNAME", "/bus/d.sock" }, 1 },
        { "the remembered path not answering yet", { b, unknown }, { "LEFT", "/bus/a.sock" }, 1 },
    };
    for (const auto& c2 : cases)
        EXPECT_EQ (chooseAmplifier (c2.present, c2.remembered), c2.chosen) << c2.what;
}

TEST (AmplifierChoice, DeviceSelectorsPickByPathNameOrPosition)
{
    test::TempDir dir;
    const auto real = dir.path() + "/b.sock";
    std::ofstream (real) << "";
    const std::vector<AmplifierInfo> present = { amp ("/bus/a.sock", "LEFT"), amp (real, "2"), amp ("/bus/c.sock", "LEFT"),
                                                 amp ("/bus/d.sock", "SUB") };
    struct Case
    {
        std::string selector;
        std::vector<std::size_t> picked;
    };
    const Case cases[] = {
        { "/bus/c.sock", { 2 } },
        { dir.path() + "/./b.sock", { 1 } }, // the same file, written otherwise
        { "/bus/x.sock", {} },
        { "SUB", { 3 } },
        { "LEFT", { 0, 2 } }, // shared: the caller asks for a path
        { "4", { 3 } },
        { "2", { 1 } }, // a name before a position
        { "5", {} },
        { "0", {} },
        { "sub", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (selectAmplifiers (present, c.selector), c.picked) << c.selector;
}

TEST (AmplifierList, FindsTheAmplifiersAndWhoTheyAre)
{
    krv::test::TempDir dir;
    krv::test::Emulator rack (dir.path, { "--count", "3", "--model", "2" }, { "KRSERIES_VHID_DIR=" + dir.path });
    ASSERT_TRUE (rack.waitReady()) << rack.errors();
    ASSERT_TRUE (eventually ([&] { return krv::test::Emulator::canConnect (dir.path + "/amp2.sock"); }));
    // Not amplifiers: another kind of HID device; and an amplifier that never answers "/info".
    test::VirtualDevice other (dir.path, "amp1-other", { 0x1209, 0x4B52, "XY" });
    test::VirtualDevice mute (dir.path, "zz-mute");

    VirtualHidBus bus (dir.path);
    const auto named = findAmplifiers (bus, true, 300);
    ASSERT_EQ (named.size(), 4u);
    const char* names[] = { "KR-DEMO-1", "KR-DEMO-2", "KR-DEMO-3" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (named[(size_t) i].path, dir.path + "/amp" + std::to_string (i) + ".sock");
        EXPECT_TRUE (named[(size_t) i].identified);
        EXPECT_EQ (named[(size_t) i].name, names[i]);
        EXPECT_EQ (named[(size_t) i].modelIndex, 2);
        EXPECT_EQ (named[(size_t) i].firmware, "EMU-1.0");
    }
    EXPECT_EQ (named[3].path, mute.path());
    EXPECT_FALSE (named[3].identified);

    // Without asking, nothing is sent to any of them.
    const auto reportsBefore = mute.reports().size();
    EXPECT_EQ (findAmplifiers (bus, false).size(), 4u);
    EXPECT_EQ (mute.reports().size(), reportsBefore);
    EXPECT_EQ (amplifierLocation (dir.path + "/amp0.sock"), "virtual amp0.sock");
}

TEST (AmplifierList, FollowsAmplifiersComingAndGoingAndLeavesTheReservedOneAlone)
{
    test::TempDir dir;
    std::vector<std::unique_ptr<test::VirtualDevice>> devices;
    for (const char* name : { "a", "b", "c" })
    {
        devices.push_back (std::make_unique<test::VirtualDevice> (dir.path(), name));
        // Each answers "/info" with its own name.
        auto* d = devices.back().get();
        d->onReport = [d, name] (const test::VirtualDevice::Report&) {
            krv::test::Osc reply ("/info");
            reply << (std::string ("AMP-") + name).c_str() << "FW" << (osc::int32) 1;
            const auto bytes = reply.bytes();
            d->sendPacket (bytes.data(), (int) bytes.size());
        };
    }
    const auto held = devices[1]->path();
    std::atomic<bool> holding { true };
    AmplifierScanner scanner (std::make_unique<VirtualHidBus> (dir.path()), [held, &holding] {
        return holding ? std::vector<std::string> { held } : std::vector<std::string>();
    });
    const auto names = [&] {
        std::string s;
        for (auto& a : scanner.amplifiers())
            s += (a.identified ? a.name : "?") + " ";
        return s;
    };
    ASSERT_TRUE (eventually ([&] { return names() == "AMP-a ? AMP-c "; })) << names();
    EXPECT_TRUE (scanner.hasLooked());
    EXPECT_EQ (devices[1]->connectionCount(), 0); // the link's own: never opened here

    devices[0]->unplug();
    ASSERT_TRUE (eventually ([&] { return names() == "? AMP-c "; })) << names();
    devices[0]->plug();
    ASSERT_TRUE (eventually ([&] { return names() == "AMP-a ? AMP-c "; })) << names();
    EXPECT_EQ (devices[1]->connectionCount(), 0);
    // Each amplifier was asked once per appearance, not at every look.
    std::this_thread::sleep_for (std::chrono::milliseconds (AmplifierScanner::scanIntervalMs * 2 + 100));
    EXPECT_EQ (devices[2]->countPackets ("/info"), 1);
    EXPECT_EQ (devices[0]->countPackets ("/info"), 2);
    scanner.rescan (true);
    ASSERT_TRUE (eventually ([&] { return devices[2]->countPackets ("/info") == 2; }));

    // Let go by the link (it parted, perhaps because the amplifier was switched off), the
    // amplifier is not greeted at the next looks, only when a look is asked for.
    holding = false;
    std::this_thread::sleep_for (std::chrono::milliseconds (AmplifierScanner::scanIntervalMs * 2 + 100));
    EXPECT_EQ (devices[1]->countPackets ("/info"), 0);
    scanner.rescan (true);
    EXPECT_TRUE (eventually ([&] { return devices[1]->countPackets ("/info") == 1; }));
}
