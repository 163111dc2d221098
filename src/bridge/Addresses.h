#pragma once
// The bridge's addresses, in one table: what each one under "/kr" names, the form of its reply,
// the arguments a write takes and the least role that may write it.
//
// "/kr/<amp>/..." names one amplifier: <amp> is its position in the list (1-based, as
// `kredit-cli amp list` numbers them) or its name. Under it are the amplifier's own parameter
// addresses with their own type tags ("/kr/1/channel/1/xover/gain f -3.0") and the bridge's
// commands. A message without arguments is a read.
#include <optional>
#include <string>
#include <vector>

namespace kr::bridge
{
/** What a peer may do: reads and subscriptions; show operation within caps; everything. */
enum class Role
{
    read,
    operate,
    engineer
};

const char* roleName (Role r);
/** "read", "operate" or "engineer". */
std::optional<Role> roleNamed (const std::string& word);

/** What an address names. */
enum class What
{
    list,         // /kr/list
    subscribe,    // /kr/subscribe
    unsubscribe,  // /kr/unsubscribe
    parameter,    // /kr/<amp>/<parameter node address>
    gainRelative, // /kr/<amp>/channel/<c>/xover/gain/rel
    recall,       // /kr/<amp>/preset/load
    slotNames,    // /kr/<amp>/preset/names
    store,        // /kr/<amp>/preset/store
    name,         // /kr/<amp>/name
    lock,         // /kr/<amp>/lock
    unlock,       // /kr/<amp>/unlock
    state,        // /kr/<amp>/state
    meter,        // /kr/<amp>/meter
    peaklimit     // /kr/<amp>/peaklimit
};

struct AddressEntry
{
    /** The address as people read it: "/kr/<amp>/preset/load". */
    const char* pattern;
    What what;
    /** What a read answers (its tags and meaning); null: no read. */
    const char* reads;
    /** The arguments of a write, as type tags; null: no write. */
    const char* writes;
    /** The least role that may write. */
    Role writeRole;
    const char* about;
};

/** Every address of the bridge (the parameters as one entry). */
const std::vector<AddressEntry>& addressTable();

/** An address resolved against the table. */
struct Target
{
    const AddressEntry* entry = nullptr;
    /** The amplifier as the address names it ("1", "STAGE-L"); empty for the global addresses. */
    std::string amp;
    /** The parameter node's own address ("/channel/1/xover/gain"), for parameters and relative
        gains. */
    std::string node;
};

/** Resolves `address`; nothing, with the reason in `why`, when it names nothing. */
std::optional<Target> resolve (const std::string& address, std::string& why);

/** The amplifier's parameter node addresses ("/ampmode", "/channel/1/peq/1", ...), in tree order. */
const std::vector<std::string>& parameterAddresses();

/** The address under which the bridge speaks of amplifier `index` (1-based): "/kr/2" + rest. */
std::string ampAddress (int index, const std::string& rest);
} // namespace kr::bridge
