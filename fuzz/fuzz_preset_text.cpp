// Preset text from arbitrary bytes, as a preset file's content reaches the loader.
// Besides crashes and sanitizer reports it stops on a broken promise of the loader:
// an invalid text must leave tree and name alone and say where it failed; a valid one
// must leave a tree whose written text reads back valid.
#include "model/Nodes.h"
#include "model/PresetText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace kr;

std::vector<int> indexesOf (Cnode& tree)
{
    std::vector<int> v;
    tree.forEachParameterNode ([&] (Cnode& n) {
        for (auto* c = n.firstChildOrNull(); c != nullptr; c = n.nextSiblingOrNull (c))
            v.push_back (static_cast<Cparam*> (c)->index);
    });
    return v;
}

[[noreturn]] void broken (const char* promise, const std::string& detail = {})
{
    std::fprintf (stderr, "broken: %s %s\n", promise, detail.c_str());
    std::abort();
}

void setIndexes (Cnode& tree, const std::vector<int>& v)
{
    std::size_t i = 0;
    tree.forEachParameterNode ([&] (Cnode& n) {
        for (auto* c = n.firstChildOrNull(); c != nullptr; c = n.nextSiblingOrNull (c))
            static_cast<Cparam*> (c)->index = v[i++];
    });
}

std::string writtenTree (const Croot& tree)
{
    const std::string name = "fuzz";
    return writePresetText (tree, &name);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static std::string startName;
    static Croot* const tree = [] {
        auto* t = new Croot();
        buildAddresses (*t);
        readPresetText (*t, INIT_DATA, &startName);
        return t;
    }();
    static const std::vector<int> startIndexes = indexesOf (*tree);

    // Every input starts from the tree as the editor has it after start-up.
    setIndexes (*tree, startIndexes);
    std::string name = startName;
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto& before = startIndexes;
    const std::string& nameBefore = startName;

    const PresetTextCheck check = loadPresetText (*tree, text, &name);
    if (! check)
    {
        if (indexesOf (*tree) != before)
            broken ("an invalid text changed the tree:", check.reason);
        if (name != nameBefore)
            broken ("an invalid text changed the name:", check.reason);
        if (check.line < 1 || check.reason.empty())
            broken ("an invalid text needs a line and a reason");
        return 0;
    }

    const std::string written = writtenTree (*tree);
    if (const auto again = checkPresetText (written); ! again)
        broken ("the written tree does not read back:", again.reason);
    if (readPresetText (*tree, written, &name) != 0 || name != "fuzz")
        broken ("the written tree does not apply");
    return 0;
}
