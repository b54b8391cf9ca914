#pragma once
// Listing a location into FileEntry rows: real folders (read sequentially, records converted
// in parallel on the pool), This PC, the start page and tag listings; and the order every
// listing leaves in (folders first, then lower-cased name, then enumeration order).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/drives.h"
#include "files/entry.h"
#include "files/file_types.h"
#include "files/fingerprint.h"
#include "files/sorting.h"
#include "platform/dir_reader.h"

namespace folvin::files {

// The paths that carry a tag or one of its descendant tags, copied under the tag store's lock.
using TaggedPathsFn = std::function<std::vector<std::filesystem::path>(std::uint32_t tag_id)>;

// Replaces the process-wide source of tagged paths (the tag store when none is installed).
void set_tagged_paths_source(TaggedPathsFn fn);

// What one listing runs with; copied once at its start so that a worker never reads UI state.
struct ListingOptions {
    bool show_hidden = false;
    bool english = true;
    TaggedPathsFn tagged_paths;  // tag listings are empty without it
    DriveSource drives;          // This PC; the system's when empty
    // Names first: past the folder's first few thousand records, the size and time of plain files
    // and folders are not read (their rows come with metadata_pending and the listing's
    // pending_paths); links and records of unknown type still are.
    bool names_first = false;
    // Blank rows ahead of a real folder's own: a folder of at least `lead_from` records leaves `lead`
    // default rows before its first in `entries` (and in `pending_paths`, when any), for the rows of
    // whoever takes the listing whole, so that it takes the vectors as they are rather than a row at a time.
    std::size_t lead = 0;
    std::size_t lead_from = 0;

    // SHOW_HIDDEN and LANGUAGE as they are now, and the installed tagged-paths source.
    static ListingOptions from_settings();
};

// Hidden records: a name beginning with "." (the hidden and system attributes of other systems
// have no Linux counterpart).
inline bool is_hidden_name(std::string_view name) { return !name.empty() && name.front() == '.'; }

// The entries of a location, in listing order. Only a real folder can fail (the system's error
// when it cannot be opened).
std::expected<std::vector<FileEntry>, std::error_code> list_location(const std::filesystem::path& location,
                                                                     const ListingOptions& options);
std::expected<std::vector<FileEntry>, std::error_code> list_location(const std::filesystem::path& location);

// A listing with what a tab keeps beside its rows, all worked out on the pool while listing.
struct Listing {
    std::vector<FileEntry> entries;   // `lead` blank rows, then the listing's, in listing order
    std::size_t lead = 0;             // ListingOptions::lead when it applied, else none
    NameKeys name_keys;               // the name key of each row, in row order
    std::uint64_t fingerprint = 0;    // listing_fingerprint of the rows
    Fingerprint print;                // the same, as its count and sum (rows can be added and taken out)
    std::uint64_t folders = 0;        // rows that are folders
    std::vector<IconKey> icon_keys;   // the distinct icon keys of the rows
    bool in_listing_order = true;     // the rows are in listing order (order_listing's)
    // Listed names first: the path of each row whose size and time are still to be read, by entry
    // (an empty text for the rest, the blank rows ahead too); empty when none are.
    std::vector<RowText> pending_paths;
};

// Rows made elsewhere with the same companions, computed from them (not taken to be in listing order).
Listing listing_of_rows(std::vector<FileEntry> rows);

std::expected<Listing, std::error_code> list_location_full(const std::filesystem::path& location,
                                                           const ListingOptions& options);
std::expected<Listing, std::error_code> list_location_full(const std::filesystem::path& location);
std::expected<Listing, std::error_code> list_folder_full(const std::filesystem::path& folder,
                                                         const ListingOptions& options);

// A real folder's entries in listing order.
std::expected<std::vector<FileEntry>, std::error_code> list_folder(const std::filesystem::path& folder,
                                                                   const ListingOptions& options);

// What tells the rows of one folder apart as items (FileEntry::inode and birth), looked at once per
// folder read.
struct FolderIdentities {
    platform::ItemNumbers numbers = platform::ItemNumbers::none;  // where its file system keeps item numbers
    std::uint64_t device = 0;  // its device, as RecordStat gives it (0: not looked at)

    // The folder open as `dir_fd`; the folder at `path`. Nothing kept when it cannot be looked at.
    static FolderIdentities of(int dir_fd);
    static FolderIdentities at(const std::filesystem::path& path);
    // The item a row of one of its records shows (FileEntry::inode, birth): its number from the record's
    // metadata where that was read (none for a mount point shown in the folder, whose metadata is another
    // device's), else the folder's record's own number where that is the item's; none where the file
    // system keeps none. Nothing when the folder could not be looked at.
    ItemId item_of(const platform::RecordStat* stat, std::uint64_t listed = 0) const;
};

// One row from a record: `stat` is the record's metadata, or none when it could not be read (the
// row then keeps what the folder record says: its type, no size, no time). `folder_link`: the record
// is a symbolic link to a folder (link_is_folder), which lists as a folder. `identities`: of the
// folder, for the row's item identity (none without).
FileEntry entry_from_record(std::string_view folder, std::string_view name, platform::RecordType type,
                            const platform::RecordStat* stat, bool english, bool folder_link = false,
                            const FolderIdentities& identities = {});

// Whether the record `name` of the folder open as `dir_fd` is a symbolic link to a folder (`type` and
// `stat`, when known, spare the look at the record itself). A folder reached through a link is a folder
// to list and open; only walks that must not follow links (statistics, copies, deletions) skip it.
bool link_is_folder(int dir_fd, const char* name, platform::RecordType type, const platform::RecordStat* stat);

// Orders a listing in place: folders first, then name key bytes, then the present position.
void order_listing(std::vector<FileEntry>& entries);

}  // namespace folvin::files
