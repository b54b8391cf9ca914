#pragma once
// What the tests of interrupted operations look at: the journals left in the data folder, staging
// names left in a tree, and the journal a process killed after its copy was complete leaves.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/op_journal.h"

namespace folvin::test {

inline std::vector<std::filesystem::path> journals() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(files::journal_dir(), ec))
        if (e.path().extension() == ".journal") out.push_back(e.path());
    return out;
}

// Whether anything of the staging is in the tree: a staging copy (or a temporary name), a staging
// folder, a volume's holder of them. The journal folder is not looked into.
inline bool any_staging_name(const std::filesystem::path& dir) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.starts_with(".~folvin-") || n.starts_with("folvin Staging ") || n.starts_with(".folvin-trash-"))
            return true;
        if (n == "journal") it.disable_recursion_pending();
    }
    return false;
}

// The journal of moving `source` into `folder` as `name` whose complete copy is `staged`, cut short
// once every copy was complete: nothing took its name yet.
inline std::string copied_move_journal(const std::filesystem::path& source, const std::filesystem::path& staged,
                                       const std::filesystem::path& folder, const std::string& name) {
    struct stat st {};
    ::lstat(staged.c_str(), &st);
    const auto field = [](const std::filesystem::path& p) { return files::journal_path_text(p); };
    return "folvin-journal 1\nop paste\nitem 0 move " + field(source) + " " + field(staged) + " " + field(folder) + " " +
           name + "\ndone 0 " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\ncopied\n";
}

}  // namespace folvin::test
