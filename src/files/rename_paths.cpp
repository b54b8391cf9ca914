// Renaming a list of items whose new names may be each other's old names (a batch rename, or the
// undo of one), without ever replacing anything.
//
// Names are compared exactly, as the file system does; the item that holds a new name is found by
// its identity (device and inode), so a case-only rename on a case-insensitive file system is seen
// as the item making room for itself. Each pair's new name is either free, held by the old name of
// another pair (that pair must move first), or held by something else (refused). Every item has at
// most one pair, and every new name at most one, so the pairs form chains and cycles. A chain is
// renamed from its free end back; a failed link fails the pairs that waited for it. A cycle goes
// through temporary names and is undone back to its old names when any step fails: it comes out
// whole or not at all.
//
// A journal (op_journal.h) holds the plan, written whole and flushed before the first rename, and
// the temporary name each item of a cycle takes. A process killed part way leaves it, and the next
// start finishes the renames: each item is found by its identity under its new, its old or its
// temporary name, and the ones not yet at their new names are renamed there as above.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>

#include "files/file_ops.h"
#include "files/tags.h"

namespace folvin::files {

namespace fs = std::filesystem;

namespace {

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    auto operator<=>(const Identity&) const = default;
};

std::optional<Identity> identity_of(const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

bool occupied(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
}

// Moves an item to a temporary name beside it; none when no name could be had.
std::optional<fs::path> to_temporary(const fs::path& from, std::size_t index) {
    const fs::path parent = from.parent_path();
    if (parent.empty()) return std::nullopt;
    for (std::uint32_t k = 0; k < 10000; ++k) {
        fs::path tmp = parent / fmt::format("~folvin-rename-{}-{}.tmp", index, k);
        auto r = rename_noreplace(from, tmp);
        if (r) return tmp;
        if (r.error() != std::errc::file_exists) return std::nullopt;
    }
    return std::nullopt;
}

// The members of a cycle, in order: each one's new name is the next one's old name. All or none.
bool rename_cycle(const std::vector<RenamePair>& pairs, const std::vector<std::size_t>& cycle, OpJournal* journal) {
    std::vector<fs::path> staged;
    auto undo_staged = [&] {
        for (std::size_t k = staged.size(); k-- > 0;) (void)rename_noreplace(staged[k], pairs[cycle[k]].old_path);
    };
    for (std::size_t i : cycle) {
        auto tmp = to_temporary(pairs[i].old_path, i);
        if (!tmp) {
            undo_staged();
            return false;
        }
        staged.push_back(*tmp);
        if (journal) journal->staged(i, *tmp);
    }
    std::size_t placed = 0;
    for (; placed < cycle.size(); ++placed)
        if (!rename_noreplace(staged[placed], pairs[cycle[placed]].new_path)) break;
    if (placed == cycle.size()) return true;
    // Back out: the placed ones return to their temporary names, then everything to its old name.
    for (std::size_t k = placed; k-- > 0;) (void)rename_noreplace(pairs[cycle[k]].new_path, staged[k]);
    undo_staged();
    return false;
}

enum class State : std::uint8_t { waiting, done, failed };

// Renames the pairs (tags stay where they are); with `journal_as`, a journal of that operation
// holds the plan while they are renamed. Gives each pair's state.
std::vector<State> run_renames(const std::vector<RenamePair>& pairs, std::optional<JournaledOp> journal_as) {
    const std::size_t n = pairs.size();
    std::vector<State> state(n, State::waiting);

    // Who holds each new name: nobody, the old name of pair j, or something outside the list.
    std::map<Identity, std::size_t> old_owner;
    std::vector<Identity> ids(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto id = identity_of(pairs[i].old_path);
        if (!id || old_owner.contains(*id)) {
            state[i] = State::failed;  // gone, or the same item twice
            continue;
        }
        ids[i] = *id;
        old_owner.emplace(*id, i);
    }
    constexpr std::size_t kFree = static_cast<std::size_t>(-1);
    std::vector<std::size_t> next(n, kFree);  // the pair that must move out of i's new name first
    std::map<fs::path, std::size_t> new_owner;
    for (std::size_t i = 0; i < n; ++i) {
        if (state[i] == State::failed) continue;
        if (!new_owner.emplace(pairs[i].new_path, i).second) {
            state[i] = State::failed;  // two items for one name
            continue;
        }
        if (pairs[i].new_path == pairs[i].old_path) {
            state[i] = State::failed;
            continue;
        }
        if (auto holder = identity_of(pairs[i].new_path)) {
            auto it = old_owner.find(*holder);
            if (it == old_owner.end() || state[it->second] == State::failed) state[i] = State::failed;
            else next[i] = it->second;
        } else if (occupied(pairs[i].new_path)) {
            state[i] = State::failed;  // cannot tell what is there
        }
    }
    // A pair that waits for a failed one fails too.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < n; ++i)
            if (state[i] == State::waiting && next[i] != kFree && state[next[i]] == State::failed) {
                state[i] = State::failed;
                again = true;
            }
    }

    // The plan, before the first rename.
    std::optional<OpJournal> journal;
    if (journal_as && std::find(state.begin(), state.end(), State::waiting) != state.end()) {
        journal = OpJournal::create(*journal_as);
        if (journal) {
            std::vector<JournalRename> plan;
            for (std::size_t i = 0; i < n; ++i)
                if (state[i] == State::waiting)
                    plan.push_back(JournalRename{i, static_cast<std::uint64_t>(ids[i].dev),
                                                 static_cast<std::uint64_t>(ids[i].ino), pairs[i].old_path,
                                                 pairs[i].new_path, std::nullopt});
            journal->plan_renames(plan);
        }
    }

    // Chains from their free end back: a pair goes once the one holding its new name has left.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (state[i] != State::waiting) continue;
            if (next[i] != kFree && next[i] != i && state[next[i]] == State::waiting) continue;
            if (next[i] == i) continue;  // a cycle of one (a case-only rename): below
            if (next[i] != kFree && state[next[i]] == State::failed) {
                state[i] = State::failed;
                progress = true;
                continue;
            }
            state[i] = rename_noreplace(pairs[i].old_path, pairs[i].new_path) ? State::done : State::failed;
            progress = true;
        }
    }
    // What still waits lies on cycles.
    for (std::size_t i = 0; i < n; ++i) {
        if (state[i] != State::waiting) continue;
        std::vector<std::size_t> cycle;
        std::size_t k = i;
        while (state[k] == State::waiting && std::find(cycle.begin(), cycle.end(), k) == cycle.end()) {
            cycle.push_back(k);
            k = next[k];
            if (k == kFree) break;
        }
        const State s = (k == i && rename_cycle(pairs, cycle, journal ? &*journal : nullptr)) ? State::done
                                                                                           : State::failed;
        for (std::size_t m : cycle) state[m] = s;
    }
    // The journal goes before the tags move: a journal left by a kill means that no tag moved yet.
    if (journal) journal->finish();
    return state;
}

// Tags follow the pairs done, through placeholder keys first, so that a swap does not merge the two
// items' tags. Gives the outcome.
RenameOutcome move_tags_along(const std::vector<RenamePair>& pairs, const std::vector<State>& state) {
    RenameOutcome out;
    const std::size_t n = pairs.size();
    for (std::size_t i = 0; i < n; ++i)
        if (state[i] == State::done)
            move_path_tags(pairs[i].old_path, pairs[i].old_path.parent_path() / fmt::format("~folvin-tags-{}", i));
    for (std::size_t i = 0; i < n; ++i) {
        if (state[i] != State::done) {
            ++out.failed;
            continue;
        }
        move_path_tags(pairs[i].old_path.parent_path() / fmt::format("~folvin-tags-{}", i), pairs[i].new_path);
        out.done.push_back(pairs[i]);
    }
    return out;
}

// Where pair `r`'s item stands under a temporary name when the journal did not keep it: the
// temporary names of its number in its folder.
std::optional<fs::path> find_temporary(const JournalRename& r) {
    const fs::path parent = r.old_path.parent_path();
    if (parent.empty()) return std::nullopt;
    std::uint32_t misses = 0;
    for (std::uint32_t k = 0; k < 10000 && misses < 64; ++k) {
        fs::path tmp = parent / fmt::format("~folvin-rename-{}-{}.tmp", r.n, k);
        auto id = identity_of(tmp);
        if (!id) {
            ++misses;
            continue;
        }
        if (static_cast<std::uint64_t>(id->dev) == r.dev && static_cast<std::uint64_t>(id->ino) == r.ino) return tmp;
    }
    return std::nullopt;
}

}  // namespace

RenameOutcome rename_paths(const std::vector<RenamePair>& pairs, JournaledOp journal_as) {
    return move_tags_along(pairs, run_renames(pairs, journal_as));
}

RenameOutcome finish_interrupted_renames(const std::vector<JournalRename>& plan, std::vector<fs::path>* changed) {
    auto is_item = [](const fs::path& p, const JournalRename& r) {
        auto id = identity_of(p);
        return id && static_cast<std::uint64_t>(id->dev) == r.dev && static_cast<std::uint64_t>(id->ino) == r.ino;
    };
    std::vector<State> state(plan.size(), State::failed);
    std::vector<RenamePair> rest;   // (where the item is now, its new name)
    std::vector<std::size_t> rest_of;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const JournalRename& r = plan[k];
        if (is_item(r.new_path, r)) {
            state[k] = State::done;
            continue;
        }
        std::optional<fs::path> now;
        if (is_item(r.old_path, r)) now = r.old_path;
        else if (r.staged && is_item(*r.staged, r)) now = *r.staged;
        else now = find_temporary(r);
        if (!now) continue;  // gone, or changed beyond knowing
        rest.push_back({*now, r.new_path});
        rest_of.push_back(k);
    }
    const std::vector<State> finished = run_renames(rest, std::nullopt);
    for (std::size_t j = 0; j < rest.size(); ++j) {
        const JournalRename& r = plan[rest_of[j]];
        if (finished[j] == State::done) state[rest_of[j]] = State::done;
        // One that cannot take its new name (something else has it now) goes back to its old one.
        else if (rest[j].old_path != r.old_path) (void)rename_noreplace(rest[j].old_path, r.old_path);
        if (changed && rest[j].old_path != r.old_path) changed->push_back(rest[j].old_path);
    }
    std::vector<RenamePair> pairs;
    pairs.reserve(plan.size());
    for (const JournalRename& r : plan) {
        pairs.push_back({r.old_path, r.new_path});
        if (changed) {
            changed->push_back(r.old_path);
            changed->push_back(r.new_path);
        }
    }
    return move_tags_along(pairs, state);
}

}  // namespace folvin::files
