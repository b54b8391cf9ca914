#pragma once
// The desktop's trash (Linux: the freedesktop Trash through GIO), which records each item's
// original location so that the file manager can restore it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace folvin::platform {

// Moves one item to the system trash. Fails (as a value) with the system's message.
std::expected<void, std::string> move_to_system_trash(const std::filesystem::path& path);

// A place in the system trash for an item the caller moves there itself: where the system trash's own
// move would rename it and that rename loses what it holds (a folder on fusefat). The record of the
// item (the place it came from, the moment) is made first, exclusively, under a name of its own; then
// the caller moves the item to `target`, which was free when looked at. A place the move did not fill
// is given back.
// Linux: the trash of the item's volume as the freedesktop Trash specification sets it (the home trash
// for the home's file system, else `.Trash-<uid>` at the top of the item's volume), with its `files`
// and `info/<name>.trashinfo`, named as GIO names them ("name", "name.2", ...).
struct SystemTrashPlace {
    std::filesystem::path target;  // where the item goes (free)
    std::filesystem::path record;  // its record, made for it
};
// `origin` is the place the record names (where the user knew the item; the item's own path when it
// lies on another volume). Fails (as a value) with the system's message.
std::expected<SystemTrashPlace, std::string> take_system_trash_place(const std::filesystem::path& item,
                                                                     const std::filesystem::path& origin);
// Removes the record of a place the item did not go to.
void give_back_system_trash_place(const SystemTrashPlace& place);
// The place whose target is `target`, with its record, as take_system_trash_place made it (for a move
// there that a process killed part way left to the next start); none when `target` is no such place.
std::optional<SystemTrashPlace> system_trash_place_at(const std::filesystem::path& target);

}  // namespace folvin::platform
