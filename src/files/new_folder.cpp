/*
 * Creates a folder by trying mkdir on one name of the series after another until one succeeds,
 * then records the new path for undo.
 */
#include "files/new_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "files/undo.h"

namespace folvin::files {

std::string new_folder_name(std::string_view base, std::uint32_t k) {
    std::string name(base);
    // k = 1 adds no number, so the second name tried is the first to carry one, “ 2”.
    if (k >= 2) name += " " + std::to_string(k);
    return name;
}

std::expected<std::filesystem::path, std::error_code> create_new_folder(const std::filesystem::path& folder,
                                                                         std::string_view base) {
    if (folder.empty() || !folder.is_absolute() || base.empty())
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    for (std::uint32_t k = 1; k <= kNewFolderLastNumber; ++k) {
        std::filesystem::path candidate = folder / new_folder_name(base, k);
        if (::mkdir(candidate.c_str(), 0777) == 0) {
            push_undo_record(UndoRecord{UndoKind::new_folder, {}, {}, {candidate}});
            return candidate;
        }
        // EEXIST comes for anything at that name, a file or a dangling link too. errno is read
        // right after mkdir, before another call can change it.
        if (errno != EEXIST) return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace folvin::files
