/*
 * Sorts files into images, PDFs and text for the preview by name alone, so no file is opened. Each
 * path check cuts the last component out of the path, splits off its extension, lowers the ASCII
 * letters and compares the result with fixed names. The text check rules out images first, then
 * tries the extension, then the whole name. The helpers pass around views into the caller's path,
 * which must outlive them, and no state is kept between calls. The row check at the end reads
 * flags of a directory entry instead of a path.
 */
#include "preview/file_kinds.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "files/entry.h"

namespace folvin::preview {

namespace {

// Entries must be lowercase and without a dot, because the lookup lowers the file's extension and
// not the list: an entry "PNG" would match nothing.
constexpr std::array<std::string_view, 7> kImageExtensions{"png", "jpg", "jpeg", "gif", "bmp", "webp", "ico"};

// "svg" stands here and not among the images, so an SVG counts as text. The array's size is
// written by hand: one entry too many fails to compile, one too few leaves an empty view at the
// end.
constexpr std::array<std::string_view, 136> kTextExtensions{
    "txt",   "text",     "md",     "markdown",     "rst",          "org",           "adoc",     "asciidoc",
    "log",   "tex",      "me",     "json",         "jsonc",        "json5",         "toml",     "yaml",
    "yml",   "xml",      "ini",    "cfg",          "conf",         "config",        "properties", "env",
    "csv",   "tsv",      "lock",   "plist",        "gradle",       "editorconfig",  "gitignore", "gitattributes",
    "dockerignore", "npmrc", "babelrc", "eslintrc", "prettierrc", "html", "htm", "xhtml",
    "css",   "scss",     "sass",   "less",         "svg",          "js",            "jsx",      "mjs",
    "cjs",   "ts",       "tsx",    "vue",          "svelte",       "rs",            "py",       "pyi",
    "c",     "h",        "cpp",    "cxx",          "cc",           "hpp",           "hxx",      "cs",
    "java",  "kt",       "kts",    "go",           "rb",           "php",           "swift",    "m",
    "mm",    "scala",    "clj",    "cljs",         "edn",          "ex",            "exs",      "erl",
    "hrl",   "hs",       "lhs",    "ml",           "mli",          "fs",            "fsx",      "fsi",
    "vb",    "lua",      "pl",     "pm",           "r",            "jl",            "dart",     "groovy",
    "nim",   "zig",      "v",      "sql",          "graphql",      "gql",           "proto",    "asm",
    "s",     "sh",       "bash",   "zsh",          "fish",         "ps1",           "psm1",     "bat",
    "cmd",   "nu",       "diff",   "patch",        "srt",          "vtt",           "ass",      "po",
    "pot",   "cmake",    "mk",     "make",         "ninja",        "bazel",         "bzl",      "tf",
    "tfvars", "hcl",     "vim",    "el",           "lisp",         "scm",           "rkt",      "sol"};

// Compared with the whole name. A name whose one dot leads it has no extension, so ".env" is found
// here, while "prod.env" is found by its extension.
constexpr std::array<std::string_view, 25> kTextNames{
    "makefile", "dockerfile",     "license",        "licence",  "readme",        "authors",  "changelog",
    "notice",   "copying",        "install",        "todo",     ".gitignore",    ".gitattributes",
    ".editorconfig", ".env",      ".dockerignore",  ".npmrc",   ".babelrc",      ".prettierrc", ".eslintrc",
    ".bashrc",  ".zshrc",         ".profile",       ".vimrc",   "cargo.lock"};

// Changes A to Z and nothing else, whatever the locale, so the bytes of multi-byte UTF-8
// characters stay intact.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The last component of a path, as path::filename() gives it (empty after a trailing slash), without
// building a path (which splits the whole path into components).
std::string_view file_name_view(const std::filesystem::path& path) {
    // native() refers to the path's own string, so the view returned is valid only while the path
    // lives unchanged.
    const std::string& s = path.native();
    const std::size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string_view(s) : std::string_view(s).substr(slash + 1);
}

// The extension without its dot, as the path library splits it (".bashrc" has none).
std::string_view extension_of(std::string_view name) {
    if (name == "." || name == "..") return {};
    // The last dot counts: "a.tar.gz" gives "gz". "name." gives an empty view, which the callers
    // treat like no extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return std::string_view(name).substr(dot + 1);
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

bool is_image_file(const std::filesystem::path& path) {
    const std::string_view name = file_name_view(path);
    const std::string_view ext = extension_of(name);
    if (ext.empty() || !base::is_valid_utf8(ext)) return false;
    return listed(kImageExtensions, ascii_lower(ext));
}

bool is_pdf_file(const std::filesystem::path& path) {
    const std::string_view name = file_name_view(path);
    // A missing extension gives an empty string, which differs from "pdf", so it needs no test of
    // its own.
    return ascii_lower(extension_of(name)) == "pdf";
}

bool is_text_file(const std::filesystem::path& path) {
    // Keeps the two kinds apart even if an extension is ever put in both lists.
    if (is_image_file(path)) return false;
    const std::string_view name = file_name_view(path);
    const std::string_view ext = extension_of(name);
    if (!ext.empty() && base::is_valid_utf8(ext) && listed(kTextExtensions, ascii_lower(ext))) return true;
    // "README" gets here with an empty extension and matches as "readme"; "notes.xyz" gets here
    // too and matches nothing.
    if (name.empty() || !base::is_valid_utf8(name)) return false;
    return listed(kTextNames, ascii_lower(name));
}

bool is_readable_row(const files::FileEntry& e) { return !e.is_dir && !e.special; }

}  // namespace folvin::preview
