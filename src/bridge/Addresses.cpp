#include "bridge/Addresses.h"

#include "model/EditPath.h"
#include "model/Nodes.h"

#include <algorithm>

namespace kr::bridge
{
const char* roleName (Role r)
{
    switch (r)
    {
        case Role::read: return "read";
        case Role::operate: return "operate";
        case Role::engineer: return "engineer";
    }
    return "?";
}

std::optional<Role> roleNamed (const std::string& word)
{
    for (auto r : { Role::read, Role::operate, Role::engineer })
        if (word == roleName (r))
            return r;
    return std::nullopt;
}

const std::vector<AddressEntry>& addressTable()
{
    static const std::vector<AddressEntry> table = {
        { "/kr/list", What::list, "one /kr/amp i INDEX s NAME s MODEL s STATE per amplifier", nullptr, Role::read,
          "the amplifiers served" },
        { "/kr/subscribe", What::subscribe, nullptr, "[i SECONDS [i PORT]]", Role::read,
          "a lease (at most 10 s, renewed by sending it again): a snapshot at once, then every change; "
          "PORT: deliver to that port of the sender's host" },
        { "/kr/unsubscribe", What::unsubscribe, nullptr, "", Role::read, "ends the sender's lease" },
        { "/kr/<amp>/<parameter>", What::parameter, "the parameter's values, as it is written", "the parameter's own tags",
          Role::operate,
          "an amplifier parameter (/channel/1/xover/gain f, /channel/2/peq/3 sfff, /channel/1/delay fi, "
          "/channel/1/limiter fff, /ampmode s MODE s confirm ...)" },
        { "/kr/<amp>/channel/<c>/xover/gain/rel", What::gainRelative, nullptr, "f", Role::operate,
          "moves the crossover gain by DB (an encoder's step)" },
        { "/kr/<amp>/preset/load", What::recall, "i SLOT s NAME: the slot recalled last", "i", Role::operate,
          "recalls slot 1..20; the reply names the slot's preset" },
        { "/kr/<amp>/preset/names", What::slotNames, "20 replies /kr/<amp>/preset/name i SLOT s NAME", nullptr,
          Role::read, "the slots' names" },
        { "/kr/<amp>/preset/store", What::store, nullptr, "is", Role::engineer,
          "stores the amplifier's settings in slot 2..20 under NAME" },
        { "/kr/<amp>/name", What::name, "s NAME", "s", Role::engineer, "the amplifier's name; renames it" },
        { "/kr/<amp>/lock", What::lock, nullptr, "s", Role::engineer, "locks the amplifier with a code of 4 characters" },
        { "/kr/<amp>/unlock", What::unlock, nullptr, "s", Role::engineer, "unlocks it with its code" },
        { "/kr/<amp>/state", What::state, "s online|offline|gone", nullptr, Role::read,
          "online: the bridge drives it; offline: present, not driven; gone: no longer present" },
        { "/kr/<amp>/meter", What::meter, "ffff: input A, input B, output A, output B (linear)", nullptr, Role::read,
          "the levels (at most 10 a second to subscribers)" },
        { "/kr/<amp>/peaklimit", What::peaklimit, "iiii: input clip A, B, output limit A, B", nullptr, Role::read,
          "the lights (at most 10 a second to subscribers)" },
    };
    return table;
}

namespace
{
const AddressEntry& entryOf (What w)
{
    const auto& table = addressTable();
    return *std::find_if (table.begin(), table.end(), [w] (const AddressEntry& e) { return e.what == w; });
}

bool isPatternCharacter (char c) { return c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}' || c == '!'; }
} // namespace

const std::vector<std::string>& parameterAddresses()
{
    static const std::vector<std::string> addresses = [] {
        Croot tree;
        buildAddresses (tree);
        std::vector<std::string> a;
        tree.forEachParameterNode ([&] (Cnode& n) { a.push_back (n.address); });
        return a;
    }();
    return addresses;
}

std::string ampAddress (int index, const std::string& rest) { return "/kr/" + std::to_string (index) + rest; }

std::optional<Target> resolve (const std::string& address, std::string& why)
{
    if (std::any_of (address.begin(), address.end(), isPatternCharacter))
    {
        why = "address patterns are not taken: name one address";
        return std::nullopt;
    }
    if (address.rfind ("/kr/", 0) != 0)
    {
        why = "unknown address (the bridge's begin with /kr/)";
        return std::nullopt;
    }
    Target t;
    for (auto w : { What::list, What::subscribe, What::unsubscribe })
        if (address == entryOf (w).pattern)
        {
            t.entry = &entryOf (w);
            return t;
        }

    // /kr/<amp>/rest
    const auto slash = address.find ('/', 4);
    if (slash == std::string::npos || slash == 4)
    {
        why = "unknown address";
        return std::nullopt;
    }
    t.amp = address.substr (4, slash - 4);
    const std::string rest = address.substr (slash);

    static const std::pair<const char*, What> commands[] = {
        { "/preset/load", What::recall },
        { "/preset/names", What::slotNames },
        { "/preset/store", What::store },
        { "/name", What::name },
        { "/lock", What::lock },
        { "/unlock", What::unlock },
        { "/state", What::state },
        { "/meter", What::meter },
        { "/peaklimit", What::peaklimit },
    };
    for (const auto& [suffix, what] : commands)
        if (rest == suffix)
        {
            t.entry = &entryOf (what);
            return t;
        }

    const auto& nodes = parameterAddresses();
    if (std::find (nodes.begin(), nodes.end(), rest) != nodes.end())
    {
        t.entry = &entryOf (What::parameter);
        t.node = rest;
        return t;
    }
    static const std::string relative = "/rel";
    if (rest.size() > relative.size() && rest.compare (rest.size() - relative.size(), relative.size(), relative) == 0)
    {
        const auto gain = rest.substr (0, rest.size() - relative.size());
        if (gain == "/channel/1/xover/gain" || gain == "/channel/2/xover/gain")
        {
            t.entry = &entryOf (What::gainRelative);
            t.node = gain;
            return t;
        }
    }
    why = "unknown address";
    return std::nullopt;
}
} // namespace kr::bridge
