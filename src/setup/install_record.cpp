/*
 * Turns an installation's record into JSON text and back, and reads and saves it in the
 * installation folder. Reading is lenient: a field that is absent or of the wrong type keeps its
 * default, and only a text that is not an object marked as this program's is turned down. None of
 * the reading and writing functions takes install_record_mutex() itself, so a caller that reads,
 * changes and writes a record holds it over the whole span.
 */
#include "setup/install_record.h"

#include <nlohmann/json.hpp>

#include "settings/settings_values.h"
#include "setup/install_paths.h"

namespace folvin::setup {

namespace {

// The index is the IntegrationKind value and the slot in integrations and memos, so the order must
// match. A renamed key would make states saved under the old name read as off.
constexpr std::array<const char*, 4> kKindNames = {"desktop_shortcut", "open_with", "path", "folder_handler"};

}  // namespace

std::string install_record_text(const InstallRecord& r) {
    nlohmann::json j;
    j["program"] = "folvin";
    j["version"] = r.version;
    j["files"] = r.files;
    j["menu_entry"] = r.menu_entry;
    if (r.mime_cache) j["mime_cache_created"] = true;
    nlohmann::json integrations = nlohmann::json::object();
    for (std::size_t k = 0; k < 4; ++k) {
        nlohmann::json one = {{"on", r.integrations[k]}};
        // Left out when empty; parsing gives an absent memo back as the empty string.
        if (!r.memos[k].empty()) one["memo"] = r.memos[k];
        integrations[kKindNames[k]] = std::move(one);
    }
    j["integrations"] = std::move(integrations);
    return j.dump(2) + "\n";
}

std::optional<InstallRecord> parse_install_record(std::string_view text) {
    // With exceptions off, malformed text comes back as a discarded value, which the next test
    // catches.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto program = j.find("program");
    if (program == j.end() || !program->is_string() || program->get<std::string>() != "folvin") return std::nullopt;
    InstallRecord r;
    if (auto v = j.find("version"); v != j.end() && v->is_string()) r.version = v->get<std::string>();
    if (auto f = j.find("files"); f != j.end() && f->is_array()) {
        for (const auto& name : *f)
            if (name.is_string() && is_installation_file_name(name.get<std::string>()))
                r.files.push_back(name.get<std::string>());
    }
    if (auto m = j.find("menu_entry"); m != j.end() && m->is_boolean()) r.menu_entry = m->get<bool>();
    if (auto c = j.find("mime_cache_created"); c != j.end() && c->is_boolean()) r.mime_cache = c->get<bool>();
    if (auto in = j.find("integrations"); in != j.end() && in->is_object()) {
        for (std::size_t k = 0; k < 4; ++k) {
            const auto one = in->find(kKindNames[k]);
            if (one == in->end() || !one->is_object()) continue;
            if (auto on = one->find("on"); on != one->end() && on->is_boolean()) r.integrations[k] = on->get<bool>();
            if (auto memo = one->find("memo"); memo != one->end() && memo->is_string())
                r.memos[k] = memo->get<std::string>();
        }
    }
    return r;
}

std::optional<InstallRecord> read_install_record(const std::filesystem::path& folder) {
    const auto text = read_small_file(folder / std::string(kInstallRecordName));
    if (!text) return std::nullopt;
    return parse_install_record(*text);
}

bool write_install_record(const std::filesystem::path& folder, const InstallRecord& record) {
    return settings::save_file_atomically(folder, kInstallRecordName, install_record_text(record)).has_value();
}

std::mutex& install_record_mutex() {
    // Not recursive: a thread that holds it must not call switch_integration, which locks it too.
    static std::mutex m;
    return m;
}

}  // namespace folvin::setup
