// Renaming a list of items whose new names may be each other's old names (a batch rename, or the
// undo of one), without ever replacing anything.
//
// Names are compared exactly, as the file system does; the item that holds a new name is found by its
// identity (device and inode), or on a file system that folds case by its folder and folded name (FAT and
// exFAT through FUSE give each spelling its own inode number), so a case-only rename there is seen as the
// item making room for itself. A new name the file system there does not take (FAT and exFAT refuse ":" and
// "?", say) fails its pair before anything is renamed. Each pair's new name is either free, held by the old
// name of another pair (that pair must move first), or held by something else (refused). Every item has at
// most one pair, and every new name at most one, so the pairs form chains and cycles. A chain is renamed
// from its free end back; a failed link fails the pairs that waited for it. A cycle goes through temporary
// names and is undone back to its old names when any step fails: it comes out whole or not at all.
//
// Items may lie inside one another (a folder and files in it, all renamed in place). The paths of
// the list are those of the tree as it stands, and an item goes only once every item of the list
// inside it has gone, so that a folder's new name never takes its contents' paths away from under
// their renames. The pairs done are given with the places they have at the end (a file renamed in
// a folder that was renamed after it is given under the folder's new name), so that undoing them is
// a list of the same kind.
//
// A journal (op_journal.h) holds the plan, written whole and flushed before the first rename, and
// the temporary name each item of a cycle takes; each pair has its number in the plan, and its
// item's temporary names carry that number. A rename that takes several steps (on a stick, where every
// rename does: stepped_renames.h) notes the names it goes through under that number before its first
// step. A process killed part way leaves the journal, and the next start finishes the renames: each
// item is found in its folder as that folder stands now, by its identity under its new, its old or a
// temporary name of its number, or (on a file system that folds case, whose inode numbers do not last:
// a folder moved entry by entry is a new one, and a stick mounted again numbers every item anew) by the
// names its steps noted, and the ones not yet at their new names are renamed there as above. Their
// temporary names keep their numbers in the plan, so that a start killed while finishing them leaves
// them where the next one looks.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <functional>
#include <map>
#include <numeric>
#include <optional>

#include "base/unicode.h"
#include "files/file_ops.h"
#include "files/names.h"
#include "files/stepped_renames.h"
#include "files/tags.h"
#include "platform/file_names.h"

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

std::error_code error_of(std::errc e) { return std::make_error_code(e); }

std::size_t depth_of(const fs::path& p) { return static_cast<std::size_t>(std::distance(p.begin(), p.end())); }

// Calls `f` with every folder above a path, the nearest first.
template <class F>
void for_each_folder_above(const fs::path& p, F&& f) {
    for (fs::path prev = p, up = p.parent_path(); !up.empty() && up != prev; prev = up, up = up.parent_path()) f(up);
}

// The name of pair `number`'s item under its k-th temporary name, beside it.
fs::path temporary_name(const fs::path& folder, std::size_t number, std::uint32_t k) {
    return folder / fmt::format("~folvin-rename-{}-{}.tmp", number, k);
}

// Where the renames of a list note their steps of several (stepped_renames.h): the list's journal, each
// pair under its number in the plan.
struct StepsNoted {
    std::optional<OpJournal>* journal = nullptr;
    JournaledOp op = JournaledOp::rename;
    std::vector<RenamePair>* split = nullptr;  // gets the folders left split between two places

    std::expected<void, std::error_code> rename(const fs::path& from, const fs::path& to, std::size_t number) const {
        RenameIntent intent{journal, op, number};
        auto r = rename_noreplace(from, to, intent);
        if (intent.split && split) split->push_back({intent.split->first, intent.split->second});
        return r;
    }
};

// Moves an item to a temporary name of its number beside it; why not when no name could be had.
std::expected<fs::path, std::error_code> to_temporary(const fs::path& from, std::size_t number, const StepsNoted& noted) {
    const fs::path parent = from.parent_path();
    if (parent.empty()) return std::unexpected(error_of(std::errc::invalid_argument));
    for (std::uint32_t k = 0; k < 10000; ++k) {
        fs::path tmp = temporary_name(parent, number, k);
        auto r = noted.rename(from, tmp, number);
        if (r) return tmp;
        if (r.error() != std::errc::file_exists) return std::unexpected(r.error());
    }
    return std::unexpected(error_of(std::errc::file_exists));
}

// The members of a cycle, in order: each one's new name is the next one's old name. All or none:
// gives why not.
std::error_code rename_cycle(const std::vector<RenamePair>& pairs, const std::vector<std::size_t>& numbers,
                             const std::vector<std::size_t>& cycle, const StepsNoted& noted) {
    std::vector<fs::path> staged;
    auto undo_staged = [&] {
        for (std::size_t k = staged.size(); k-- > 0;)
            (void)noted.rename(staged[k], pairs[cycle[k]].old_path, numbers[cycle[k]]);
    };
    for (std::size_t i : cycle) {
        auto tmp = to_temporary(pairs[i].old_path, numbers[i], noted);
        if (!tmp) {
            undo_staged();
            return tmp.error();
        }
        staged.push_back(*tmp);
        if (noted.journal && *noted.journal) (*noted.journal)->staged(numbers[i], *tmp);
    }
    std::size_t placed = 0;
    std::error_code why;
    for (; placed < cycle.size(); ++placed)
        if (auto r = noted.rename(staged[placed], pairs[cycle[placed]].new_path, numbers[cycle[placed]]); !r) {
            why = r.error();
            break;
        }
    if (placed == cycle.size()) return {};
    // Back out: the placed ones return to their temporary names, then everything to its old name.
    for (std::size_t k = placed; k-- > 0;) (void)noted.rename(pairs[cycle[k]].new_path, staged[k], numbers[cycle[k]]);
    undo_staged();
    return why;
}

enum class State : std::uint8_t { waiting, done, failed };

// Renames the pairs (tags stay where they are); `numbers` gives each pair's number in the plan, which
// its temporary names carry. With `journal_as`, a journal of that operation holds the plan while
// they are renamed; else the renames of several steps are noted in `held` (the journal of renames a
// finish ends), when given. Gives each pair's state; `why`, when given, gets each failed pair's reason,
// and `split` the folders left split between two places.
std::vector<State> run_renames(const std::vector<RenamePair>& pairs, const std::vector<std::size_t>& numbers,
                               std::optional<JournaledOp> journal_as, std::vector<std::error_code>* why = nullptr,
                               RefusedNames* refused = nullptr, std::optional<OpJournal>* held = nullptr,
                               std::vector<RenamePair>* split = nullptr) {
    const std::size_t n = pairs.size();
    std::vector<State> state(n, State::waiting);
    std::vector<std::error_code> reasons(n);
    auto fail = [&](std::size_t i, std::error_code e) {
        state[i] = State::failed;
        reasons[i] = e;
    };
    // The name rules of each folder of the list, looked up once.
    std::map<fs::path, platform::NameRules> rules_of;
    auto rules_at = [&](const fs::path& folder) -> const platform::NameRules& {
        auto it = rules_of.find(folder);
        if (it == rules_of.end()) it = rules_of.emplace(folder, platform::name_rules_at(folder)).first;
        return it->second;
    };
    // A new name the file system there cannot hold fails its pair before anything is renamed.
    for (std::size_t i = 0; i < n; ++i) {
        const fs::path folder = pairs[i].new_path.parent_path();
        const std::string name = pairs[i].new_path.filename().native();
        if (platform::file_name_problem(name)) continue;  // this system's own refusal comes from the rename
        const auto problem = platform::file_name_problem(name, rules_at(folder));
        if (!problem) continue;
        fail(i, name_not_allowed_error());
        if (refused) refused->add(name, *problem);
    }

    // Who holds each new name: nobody, the old name of pair j, or something outside the list.
    std::map<Identity, std::size_t> old_owner;
    // On a file system that folds case, each spelling of a name may have an inode number of its own
    // (FAT and exFAT through FUSE): there an old name is also found by its folder and folded name.
    std::map<std::pair<fs::path, std::string>, std::size_t> folded_owner;
    auto folded_key = [](const fs::path& p) { return std::pair{p.parent_path(), base::to_lower(p.filename().native())}; };
    std::vector<Identity> ids(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (state[i] == State::failed) continue;
        auto id = identity_of(pairs[i].old_path);
        if (!id || old_owner.contains(*id)) {
            // Gone, or the same item twice.
            fail(i, error_of(id ? std::errc::invalid_argument : std::errc::no_such_file_or_directory));
            continue;
        }
        ids[i] = *id;
        old_owner.emplace(*id, i);
        if (rules_at(pairs[i].old_path.parent_path()).folds_case) folded_owner.emplace(folded_key(pairs[i].old_path), i);
    }
    constexpr std::size_t kFree = static_cast<std::size_t>(-1);
    std::vector<std::size_t> next(n, kFree);  // the pair that must move out of i's new name first
    std::map<fs::path, std::size_t> new_owner;
    // A look-up through FUSE may find, for a moment, a spelling the folder no longer holds: its list tells.
    ExactNames names;
    for (std::size_t i = 0; i < n; ++i) {
        if (state[i] == State::failed) continue;
        if (!new_owner.emplace(pairs[i].new_path, i).second) {
            fail(i, error_of(std::errc::file_exists));  // two items for one name
            continue;
        }
        if (pairs[i].new_path == pairs[i].old_path) {
            fail(i, error_of(std::errc::invalid_argument));
            continue;
        }
        const auto holder = identity_of(pairs[i].new_path);
        if (holder && names.any_spelling_there(pairs[i].new_path)) {
            auto it = old_owner.find(*holder);
            if (it == old_owner.end() && rules_at(pairs[i].new_path.parent_path()).folds_case)
                if (auto f = folded_owner.find(folded_key(pairs[i].new_path)); f != folded_owner.end())
                    it = old_owner.find(ids[f->second]);
            if (it == old_owner.end()) fail(i, error_of(std::errc::file_exists));
            else if (state[it->second] == State::failed) fail(i, reasons[it->second]);
            else next[i] = it->second;
        } else if (!holder && occupied(pairs[i].new_path)) {
            fail(i, std::error_code(errno, std::generic_category()));  // cannot tell what is there
        }
    }

    // Items inside others: `inside[a]` counts the waiting pairs whose items lie inside pair a's item,
    // `around[i]` the pairs whose items hold pair i's.
    std::map<fs::path, std::size_t> by_old;
    for (std::size_t i = 0; i < n; ++i)
        if (state[i] != State::failed) by_old.emplace(pairs[i].old_path, i);
    std::vector<std::size_t> inside(n, 0);
    std::vector<std::vector<std::size_t>> around(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (state[i] == State::failed) continue;
        for_each_folder_above(pairs[i].old_path, [&](const fs::path& up) {
            if (auto it = by_old.find(up); it != by_old.end()) {
                ++inside[it->second];
                around[i].push_back(it->second);
            }
        });
    }
    auto settle = [&](std::size_t i, State s, std::error_code e = {}) {
        state[i] = s;
        if (s == State::failed) reasons[i] = e;
        for (std::size_t a : around[i]) --inside[a];
    };
    // A pair that waits for a failed one fails too.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < n; ++i)
            if (state[i] == State::waiting && next[i] != kFree && state[next[i]] == State::failed) {
                settle(i, State::failed, reasons[next[i]]);
                again = true;
            }
    }

    // The plan, before the first rename.
    std::optional<OpJournal> own;
    if (journal_as && std::find(state.begin(), state.end(), State::waiting) != state.end()) {
        own = OpJournal::create(*journal_as);
        if (own) {
            std::vector<JournalRename> plan;
            for (std::size_t i = 0; i < n; ++i)
                if (state[i] == State::waiting)
                    plan.push_back(JournalRename{numbers[i], static_cast<std::uint64_t>(ids[i].dev),
                                                 static_cast<std::uint64_t>(ids[i].ino), pairs[i].old_path,
                                                 pairs[i].new_path, std::nullopt});
            own->plan_renames(plan);
        }
    }
    // A rename of several steps (on a stick) notes its progress by names in the same journal.
    std::optional<OpJournal>* journal = journal_as ? &own : held;
    const StepsNoted noted{journal, journal_as.value_or(JournaledOp::rename), split};

    // A pair goes once nothing of the list waits inside its item: chains from their free end back (a
    // pair goes once the one holding its new name has left), then, when no chain moves any more, the
    // cycles whose items hold nothing that waits.
    std::vector<std::size_t> walked(n, 0);  // the cycle walk that last passed here
    std::size_t walk = 0;
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (state[i] != State::waiting || inside[i] > 0) continue;
            if (next[i] == i) continue;  // a cycle of one (a case-only rename): below
            if (next[i] != kFree && state[next[i]] == State::waiting) continue;
            if (next[i] != kFree && state[next[i]] == State::failed) {
                settle(i, State::failed, reasons[next[i]]);
            } else {
                auto r = noted.rename(pairs[i].old_path, pairs[i].new_path, numbers[i]);
                settle(i, r ? State::done : State::failed, r ? std::error_code{} : r.error());
            }
            progress = true;
        }
        if (progress) continue;
        for (std::size_t i = 0; i < n; ++i) {
            if (state[i] != State::waiting || inside[i] > 0) continue;
            std::vector<std::size_t> cycle;
            std::size_t k = i;
            ++walk;
            while (k != kFree && state[k] == State::waiting && walked[k] != walk) {
                walked[k] = walk;
                cycle.push_back(k);
                k = next[k];
            }
            if (k != i) continue;  // i leads into a cycle it is not on
            if (!std::all_of(cycle.begin(), cycle.end(), [&](std::size_t m) { return inside[m] == 0; })) continue;
            const std::error_code e = rename_cycle(pairs, numbers, cycle, noted);
            for (std::size_t m : cycle) settle(m, e ? State::failed : State::done, e);
            progress = true;
        }
    }
    // What still waits can never go: it waits, through its new name, for an item it holds.
    for (std::size_t i = 0; i < n; ++i)
        if (state[i] == State::waiting) settle(i, State::failed, error_of(std::errc::invalid_argument));
    // The journal goes before the tags move: a journal left by a kill means that no tag moved yet (one
    // kept for a folder left split stays).
    if (own) own->finish();
    if (why) *why = std::move(reasons);
    return state;
}

// Tags follow the pairs done (whose paths are those of the tree before the renames): the deepest
// items first, so that a folder's contents still have the paths the list gives, and at each depth
// through placeholder keys, so that a swap does not merge the two items' tags.
void move_tags_along(const std::vector<RenamePair>& pairs, const std::vector<char>& done) {
    std::map<std::size_t, std::vector<std::size_t>, std::greater<>> by_depth;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (done[i]) by_depth[depth_of(pairs[i].old_path)].push_back(i);
    auto placeholder = [&](std::size_t i) { return pairs[i].old_path.parent_path() / fmt::format("~folvin-tags-{}", i); };
    for (const auto& [depth, level] : by_depth) {
        for (std::size_t i : level) move_path_tags(pairs[i].old_path, placeholder(i));
        for (std::size_t i : level) move_path_tags(placeholder(i), pairs[i].new_path);
    }
}

// Where the items of a list stand once some of them moved: a path inside a listed item is found
// under that item's place.
struct Places {
    std::map<fs::path, std::size_t> by_old;    // a pair's old path → the pair
    std::vector<std::optional<fs::path>> now;  // where each pair's item stands, when it moved or was found

    explicit Places(const std::vector<RenamePair>& pairs) : now(pairs.size()) {
        for (std::size_t i = 0; i < pairs.size(); ++i) by_old.emplace(pairs[i].old_path, i);
    }
    fs::path resolve(const fs::path& p) const {
        for (fs::path at = p;;) {
            if (auto it = by_old.find(at); it != by_old.end() && now[it->second])
                return rebase_path(p, at, *now[it->second]);
            fs::path up = at.parent_path();
            if (up.empty() || up == at) return p;
            at = std::move(up);
        }
    }
    // Where the folder holding a path of the list stands now.
    fs::path folder_of(const fs::path& p) const { return resolve(p.parent_path()); }
};

// The pairs, the shallowest items first: the order in which their places are worked out, every
// folder's before what lies inside it.
std::vector<std::size_t> shallowest_first(const std::vector<RenamePair>& pairs) {
    std::vector<std::size_t> order(pairs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return depth_of(pairs[a].old_path) < depth_of(pairs[b].old_path);
    });
    return order;
}

// The outcome: every pair done with the places its item had before and has now, and the failures.
RenameOutcome outcome_of(const std::vector<RenamePair>& pairs, const std::vector<char>& done, const Places& places) {
    RenameOutcome out;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!done[i]) {
            ++out.failed;
            continue;
        }
        const fs::path folder = places.folder_of(pairs[i].old_path);
        out.done.push_back({folder / pairs[i].old_path.filename(),
                            places.folder_of(pairs[i].new_path) / pairs[i].new_path.filename()});
    }
    return out;
}

// Where pair `r`'s item stands, in `folder` as it stands now: by its identity under its new name, its
// old name or the temporary name the journal kept, else under a temporary name of its number; else (a
// folder moved entry by entry is another inode where it went) where its last rename of several steps
// (`steps`) took it. On a file system that folds case (`by_name`: FAT and exFAT, where a folder moved
// entry by entry, and every item of a stick mounted again, has another inode number), by names alone,
// in exactly their spelling: where its last rename of several steps took it (every rename there takes
// several, each noted before its first step, and the last name of a step done holds the item: it would
// be free had the step failed, and no other item of the plan takes it), else its old name, its new one,
// the temporary name the journal kept.
std::optional<fs::path> find_item(const JournalRename& r, const std::vector<const JournalSteps*>& steps,
                                  const fs::path& folder, bool by_name, ExactNames& names) {
    auto where_last_step_took_it = [&]() -> std::optional<fs::path> {
        if (steps.empty()) return std::nullopt;
        const auto& places = steps.back()->places;
        for (auto p = places.rbegin(); p != places.rend(); ++p)
            if (names.there(folder / p->filename())) return folder / p->filename();
        return std::nullopt;
    };
    if (by_name) {
        if (auto at = where_last_step_took_it()) return at;
        for (const fs::path& name : {r.old_path.filename(), r.new_path.filename()})
            if (names.there(folder / name)) return folder / name;
        if (r.staged && names.there(folder / r.staged->filename())) return folder / r.staged->filename();
        return std::nullopt;
    }
    auto is_item = [&](const fs::path& p) {
        auto id = identity_of(p);
        return id && static_cast<std::uint64_t>(id->dev) == r.dev && static_cast<std::uint64_t>(id->ino) == r.ino;
    };
    for (const fs::path& name : {r.new_path.filename(), r.old_path.filename()})
        if (is_item(folder / name)) return folder / name;
    if (r.staged && is_item(folder / r.staged->filename())) return folder / r.staged->filename();
    if (folder.empty()) return std::nullopt;
    std::uint32_t misses = 0;
    for (std::uint32_t k = 0; k < 10000 && misses < 64; ++k) {
        fs::path tmp = temporary_name(folder, r.n, k);
        if (!occupied(tmp)) ++misses;
        else if (is_item(tmp)) return tmp;
    }
    return where_last_step_took_it();
}

}  // namespace

RenameOutcome rename_paths(const std::vector<RenamePair>& pairs, JournaledOp journal_as) {
    std::vector<std::size_t> numbers(pairs.size());
    std::iota(numbers.begin(), numbers.end(), std::size_t{0});
    std::vector<std::error_code> why;
    RefusedNames refused;
    std::vector<RenamePair> split;
    const std::vector<State> state = run_renames(pairs, numbers, journal_as, &why, &refused, nullptr, &split);
    std::vector<char> done(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) done[i] = state[i] == State::done;
    move_tags_along(pairs, done);
    Places places(pairs);
    for (std::size_t i : shallowest_first(pairs))
        if (done[i]) places.now[i] = places.folder_of(pairs[i].new_path) / pairs[i].new_path.filename();
    RenameOutcome out = outcome_of(pairs, done, places);
    for (std::size_t i = 0; i < pairs.size() && !out.first_error; ++i)
        if (!done[i]) out.first_error = why[i];
    out.refused = std::move(refused);
    out.split = std::move(split);
    log_refused_names(out.refused);
    return out;
}

RenameOutcome finish_interrupted_renames(const std::vector<JournalRename>& plan, const std::vector<JournalSteps>& steps,
                                         std::optional<OpJournal>* journal, std::vector<fs::path>* changed) {
    const std::size_t n = plan.size();
    std::vector<RenamePair> pairs;
    pairs.reserve(n);
    for (const JournalRename& r : plan) pairs.push_back({r.old_path, r.new_path});
    const std::vector<std::size_t> order = shallowest_first(pairs);
    Places places(pairs);
    auto note = [&](const fs::path& p) {
        if (changed) changed->push_back(p);
    };
    // Each pair's renames of several steps, in their order.
    std::map<std::size_t, std::size_t> at_number;
    for (std::size_t k = 0; k < n; ++k) at_number.emplace(plan[k].n, k);
    std::vector<std::vector<const JournalSteps*>> steps_of(n);
    for (const JournalSteps& s : steps)
        if (auto it = at_number.find(s.n); it != at_number.end()) {
            steps_of[it->second].push_back(&s);
            for (const fs::path& p : s.places) note(p);
        }
    // The step a kill cut short (only the last can be) ends first, so that its item is in one place.
    if (!steps.empty()) (void)end_cut_step(steps.back().places);
    std::map<fs::path, bool> folds_case;
    auto by_name = [&](const fs::path& folder) {
        auto it = folds_case.find(folder);
        if (it == folds_case.end()) it = folds_case.emplace(folder, platform::name_rules_at(folder).folds_case).first;
        return it->second;
    };
    // Every item, in its folder as that folder stands now.
    auto locate = [&] {
        ExactNames names;
        std::fill(places.now.begin(), places.now.end(), std::nullopt);
        for (std::size_t k : order) {
            const fs::path folder = places.folder_of(plan[k].old_path);
            places.now[k] = find_item(plan[k], steps_of[k], folder, by_name(folder), names);
        }
    };
    auto new_place = [&](std::size_t k) { return places.folder_of(plan[k].old_path) / plan[k].new_path.filename(); };
    auto old_place = [&](std::size_t k) { return places.folder_of(plan[k].old_path) / plan[k].old_path.filename(); };

    locate();
    std::vector<RenamePair> rest;  // (where the item is now, its new name)
    std::vector<std::size_t> numbers;
    for (std::size_t k = 0; k < n; ++k) {
        if (!places.now[k]) continue;  // gone, or changed beyond knowing
        const fs::path to = new_place(k);
        if (*places.now[k] == to) continue;  // done
        rest.push_back({*places.now[k], to});
        numbers.push_back(plan[k].n);
        note(*places.now[k]);
    }
    (void)run_renames(rest, numbers, std::nullopt, nullptr, nullptr, journal);

    // One that cannot take its new name (something else has it now) goes back to its old one, the
    // deepest first: a folder's place changes only once what lies inside it is back.
    locate();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const std::size_t k = *it;
        if (!places.now[k] || *places.now[k] == new_place(k) || *places.now[k] == old_place(k)) continue;
        note(*places.now[k]);
        RenameIntent intent{journal, JournaledOp::rename, plan[k].n};
        (void)rename_noreplace(*places.now[k], old_place(k), intent);
    }
    locate();

    std::vector<char> done(n);
    for (std::size_t k = 0; k < n; ++k) done[k] = places.now[k] && *places.now[k] == new_place(k);
    move_tags_along(pairs, done);
    RenameOutcome out = outcome_of(pairs, done, places);
    for (const RenamePair& p : pairs) {
        note(p.old_path);
        note(p.new_path);
    }
    for (const RenamePair& p : out.done) {
        note(p.old_path);
        note(p.new_path);
    }
    return out;
}

}  // namespace folvin::files
