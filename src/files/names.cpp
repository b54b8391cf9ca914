/*
 * Decides whether a name can be used in a folder, words a refusal for the user and the log, and
 * finds free numbered names. A name meets the system's own rules first and then those of the file
 * system that holds the folder; a refusal travels as a NameProblem, from which the texts are
 * built. An operation over many items collects its refusals in a RefusedNames, whose first problem
 * stands for them all in the text. Numbered names are tried against the disk one after another.
 */
#include "files/names.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/log.h"
#include "settings/i18n.h"

namespace folvin::files {

namespace fs = std::filesystem;

bool is_valid_file_name(std::string_view text) { return !platform::file_name_problem(text).has_value(); }

namespace {

// The character as the user would see it; a control character by its code.
std::string shown_character(char32_t c) {
    std::string shown;
    if (c < 0x20 || c == 0x7f) shown = fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
    else base::append_utf8(shown, c);
    return shown;
}

}  // namespace

std::string name_problem_text(const platform::NameProblem& problem) {
    using platform::NameProblemKind;
    using settings::tr;
    const std::string shown = shown_character(problem.character);
    if (!problem.file_system.empty()) {
        // A file system stricter than this system's own: which one, and what it refuses.
        const std::string_view where = problem.file_system;
        switch (problem.kind) {
            case NameProblemKind::character:
                // fmt::runtime because tr picks the text at run time: fmt cannot check it when
                // compiling, so both languages have to use placeholders that fit the arguments, or
                // the format call throws.
                return fmt::format(fmt::runtime(tr("{} 上的名称不能包含“{}”", "A name on {} cannot contain \u201c{}\u201d")),
                                   where, shown);
            case NameProblemKind::trailing_character:
                return fmt::format(fmt::runtime(tr("{} 上的名称不能以“{}”结尾", "A name on {} cannot end with \u201c{}\u201d")),
                                   where, shown);
            // The limit counts characters here, while the system's own too_long text below gives
            // its limit in bytes.
            case NameProblemKind::too_long:
                return fmt::format(fmt::runtime(tr("{} 上的名称不能超过 {} 个字符", "A name on {} is limited to {} characters")),
                                   where, problem.limit);
            // Kinds without a wording for a named file system, such as device_name, go on to the
            // general switch below.
            default: break;
        }
    }
    switch (problem.kind) {
        case NameProblemKind::empty: return std::string(tr("名称不能为空", "A name cannot be empty"));
        case NameProblemKind::dot_name:
            return std::string(tr("“.”和“..”不能用作名称", "\u201c.\u201d and \u201c..\u201d cannot be names"));
        case NameProblemKind::character:
            return fmt::format(fmt::runtime(tr("名称不能包含“{}”", "A name cannot contain \u201c{}\u201d")), shown);
        case NameProblemKind::too_long:
            return fmt::format(fmt::runtime(tr("名称超过 {} 字节", "The name is longer than {} bytes")), problem.limit);
        case NameProblemKind::trailing_character:
            return fmt::format(fmt::runtime(tr("名称不能以“{}”结尾", "A name cannot end with \u201c{}\u201d")), shown);
        case NameProblemKind::device_name:
            return std::string(tr("这是系统保留的设备名", "This is a name reserved for a device"));
    }
    return {};
}

std::optional<platform::NameProblem> target_name_problem(const fs::path& folder, std::string_view name) {
    // A name the system itself refuses returns here, before the folder's rules are looked up, so
    // this problem is the one reported even where the file system would refuse the name too.
    if (auto problem = platform::file_name_problem(name)) return problem;
    return platform::file_name_problem(name, platform::name_rules_at(folder));
}

std::optional<platform::NameProblem> refused_there(const fs::path& folder, std::string_view name) {
    return refused_by(platform::name_rules_at(folder), name);
}

std::optional<platform::NameProblem> refused_by(const platform::NameRules& rules, std::string_view name) {
    // Default rules add nothing to the system's own, and a name the system already refuses is not
    // the file system's doing. Both give none, so a result from here means that the file system's
    // own rules are the reason.
    if (rules == platform::NameRules{} || platform::file_name_problem(name)) return std::nullopt;
    return platform::file_name_problem(name, rules);
}

namespace {

struct NameCategory : std::error_category {
    const char* name() const noexcept override { return "folvin-name"; }
    std::string message(int) const override {
        return std::string(settings::tr("该文件系统不允许此名称", "the name is not allowed on that file system"));
    }
};

}  // namespace

std::error_code name_not_allowed_error() {
    // Error categories compare by address, so the errors have to share this one object to be equal
    // to each other. The value is 1 because an error_code of 0 tests as no error.
    static const NameCategory category;
    return {1, category};
}

void RefusedNames::add(std::string_view name, const platform::NameProblem& why) {
    // Has to come before the push_back: the empty list is what marks the first refusal.
    if (names.empty()) first = why;
    names.push_back(base::lossy_utf8(name));
}

std::string refused_names_text(const RefusedNames& refused) {
    using settings::tr;
    if (refused.names.empty()) return {};
    // At most three names, then how many more.
    constexpr std::size_t kShown = 3;
    std::string listed;
    const std::size_t listed_count = std::min(refused.names.size(), kShown);
    for (std::size_t i = 0; i < listed_count; ++i) {
        if (i != 0) listed += tr("、", ", ");
        listed += fmt::format(fmt::runtime(tr("“{}”", "\u201c{}\u201d")), refused.names[i]);
    }
    // With 5 names, 3 are listed and `more` is 2, which gives “a”, “b”, “c” and 2 more; with 3 or
    // fewer it is 0 and nothing is added.
    const std::size_t more = refused.names.size() - listed_count;
    if (more != 0) listed += fmt::format(fmt::runtime(tr(" 等另外 {} 个", " and {} more")), more);
    const std::string_view where = refused.first.file_system.empty() ? std::string_view(tr("此文件系统", "this file system"))
                                                                     : refused.first.file_system;
    // What the file system refuses in them, as said of a name there.
    std::string why;
    const std::string character = shown_character(refused.first.character);
    switch (refused.first.kind) {
        case platform::NameProblemKind::character:
            why = fmt::format(fmt::runtime(tr("名称不能包含“{}”", "a name there cannot contain \u201c{}\u201d")), character);
            break;
        case platform::NameProblemKind::trailing_character:
            why = fmt::format(fmt::runtime(tr("名称不能以“{}”结尾", "a name there cannot end with \u201c{}\u201d")), character);
            break;
        default: why = name_problem_text(refused.first); break;
    }
    const bool one = refused.names.size() == 1;
    // Numbered placeholders let the Chinese text put the place before the names while the
    // arguments keep one order; only the English text needs a singular and a plural.
    return fmt::format(fmt::runtime(tr("{1} 上不允许使用名称 {0}（{2}）", one ? "{0} is not allowed on {1} ({2})"
                                                                            : "{0} are not allowed on {1} ({2})")),
                       listed, where, why);
}

void log_refused_names(const RefusedNames& refused) {
    if (refused.names.empty()) return;
    const platform::NameProblem& p = refused.first;
    const bool character = p.kind == platform::NameProblemKind::character ||
                           p.kind == platform::NameProblemKind::trailing_character;
    platform::log(platform::LogLevel::warn, "folvin::files", "{} {} not allowed on {}, the first \u201c{}\u201d{}",
                  refused.names.size(), refused.names.size() == 1 ? "name is" : "names are",
                  p.file_system.empty() ? std::string_view("this file system") : p.file_system, refused.names.front(),
                  character ? fmt::format(" (it holds \u201c{}\u201d)", shown_character(p.character)) : std::string());
}

bool same_name_there(const platform::NameRules& rules, std::string_view a, std::string_view b) {
    if (a == b) return true;
    return rules.folds_case && base::to_lower(a) == base::to_lower(b);
}

std::string numbered_name(std::string_view name, std::uint32_t n) {
    std::string number = " (" + std::to_string(n) + ")";
    auto dot = name.rfind('.');
    // Only the last dot counts: “a.tar.gz” with 2 gives “a.tar (2).gz”. A leading dot starts a
    // hidden name, not an extension, and “..” is ruled out separately because its last dot is at
    // 1, not 0.
    bool has_ext = dot != std::string_view::npos && dot != 0 && name != "..";
    if (!has_ext) return std::string(name) + number;
    return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

std::string candidate_name(std::string_view name, std::uint32_t k) {
    if (k == 0) return std::string(name);
    return numbered_name(name, k + 1);
}

bool path_occupied(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

std::optional<fs::path> unique_target_path(const fs::path& folder, const fs::path& name) {
    const std::string& n = name.native();
    for (std::uint32_t k = 0; k < candidate_count; ++k) {
        fs::path p = folder / candidate_name(n, k);
        // Free only as of this look: nothing is created to hold the path for the caller.
        if (!path_occupied(p)) return p;
    }
    return std::nullopt;
}

}  // namespace folvin::files
