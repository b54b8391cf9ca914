#pragma once
// The record an installation keeps in its folder (install-record.json): what it installed and which
// system integrations it switched on, with what each "on" found (so that "off" can put it back). It
// stands where a per-user uninstall entry would be kept on other systems. Besides, whether it made a
// file outside its folder that nothing else wrote (the MIME cache).
#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace folvin::setup {

struct InstallRecord {
    std::string version;
    std::vector<std::string> files;  // names inside the folder, written by the installation
    bool menu_entry = false;
    // The user's MIME cache of desktop entries did not exist until this installation's "Open with"
    // entry (or one it took over) had it written; it goes once it lists nothing.
    bool mime_cache = false;
    // Per integration (desktop shortcut, "Open with", PATH, folder handler): on, and the memo of its "on".
    std::array<bool, 4> integrations{};
    std::array<std::string, 4> memos{};

    bool operator==(const InstallRecord&) const = default;
};

std::string install_record_text(const InstallRecord& record);
// None for a text that is not a record (unknown fields are ignored; file names that are not among the
// installation's own are dropped).
std::optional<InstallRecord> parse_install_record(std::string_view text);

std::optional<InstallRecord> read_install_record(const std::filesystem::path& folder);
bool write_install_record(const std::filesystem::path& folder, const InstallRecord& record);

// Held around every read-change-write of a record: integrations switch on threads of their own.
std::mutex& install_record_mutex();

}  // namespace folvin::setup
