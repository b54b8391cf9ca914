/*
 * Downloads an offered version, checks it and puts it in the place of the running executable.
 * start_self_update claims SELF_UPDATE_RUNNING and starts a thread on run_self_update, which calls
 * update() and turns its outcome into a last progress message. update() keeps the download in
 * memory and passes it to swap_in only after the version, digest and signature checks, in that
 * order. An error travels up as a text and ends the run at the step where it arose.
 */
#include "setup/self_update.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/folders.h"
#include "platform/https.h"
#include "platform/signature.h"
#include "setup/install.h"
#include "setup/result_slots.h"
#include "setup/update_check.h"

namespace folvin::setup {

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only, which is enough for hexadecimal digits: "AB12" equals "ab12".
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// A detached signature file: the 64 raw bytes, or their base64 text.
std::optional<std::vector<std::uint8_t>> signature_bytes(const std::string& file) {
    // The length tells the two forms apart: 64 bytes make 88 characters of padded base64, while 64
    // characters of base64 hold 48 bytes at most.
    if (file.size() == 64) return std::vector<std::uint8_t>(file.begin(), file.end());
    auto decoded = platform::decode_base64(file);
    if (!decoded || decoded->size() != 64) return std::nullopt;
    return decoded;
}

// Writes the verified program under the update name (a new file, never through a link), then renames it
// over the executable. On failure the update file is gone and the executable untouched.
std::expected<void, std::string> swap_in(const std::string& body, const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    // In the executable's own folder, because rename cannot move a file to another file system.
    const fs::path update = folder / std::string(kUpdateFileName);
    struct stat exe {};
    if (::stat(executable.c_str(), &exe) != 0) return std::unexpected("executable: " + std::string(strerror(errno)));
    ::unlink(update.c_str());
    // O_EXCL makes this fail if something took the name again after the unlink. Mode 0700 keeps
    // the file to its owner until fchmod gives it the old program's permission bits.
    const int fd = ::open(update.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return std::unexpected("create: " + std::string(strerror(errno)));
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < body.size()) {
        // write may take only part of the bytes; done advances by what was taken, and an
        // interrupted call is repeated.
        const ssize_t w = ::write(fd, body.data() + done, body.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += static_cast<std::size_t>(w);
    }
    // The contents are forced to disk before the rename; otherwise a crash could leave the
    // executable's name on a file whose data never got there.
    ok = ok && ::fchmod(fd, exe.st_mode & 0777) == 0 && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(update.c_str());
        return std::unexpected("write failed");
    }
    post_update_progress(UpdateInstalling{});
    // The previous program stays beside it until the next start (a second name for the same file).
    const fs::path old = folder / std::string(kOldFileName);
    ::unlink(old.c_str());
    (void)::link(executable.c_str(), old.c_str());
    // One rename: the executable's name always names a whole program, the old one or the new one.
    if (::rename(update.c_str(), executable.c_str()) != 0) {
        // Copied before the unlinks, which may change errno.
        const std::string why = strerror(errno);
        ::unlink(update.c_str());
        ::unlink(old.c_str());
        return std::unexpected("rename: " + why);
    }
    return {};
}

std::expected<void, std::string> update(const SelfUpdateJob& job) {
    // The refusals from here to the version test come before the first request, so a job that
    // cannot succeed causes no network traffic.
    if (job.sha256.empty()) return std::unexpected("no digest");
    const auto key = platform::decode_base64(job.settings.public_key);
    if (!key || key->size() != 32) return std::unexpected("no public key in this build");
    if (job.executable.empty() || !job.executable.has_parent_path()) return std::unexpected("no executable");
    if (!platform::is_https_url(job.url)) return std::unexpected("not https");
    // Only a newer version replaces the program: a server offering the running or an older one (a
    // rollback) gets nothing fetched. The signature below makes sure the download is that version.
    if (!(parse_version(job.version) > parse_version(job.running_version))) return std::unexpected("not newer");

    post_update_progress(UpdateDownloading{0});
    platform::HttpsLimits limits;
    limits.connect_timeout = job.settings.download_connect;
    limits.read_timeout = job.settings.download_read;
    limits.max_bytes = job.settings.body_cap;
    limits.ca_file = job.settings.ca_file;
    // No percentage is 255, so the first one is posted whatever it is; after that only a change
    // is.
    std::uint32_t last_percent = 255;
    auto progress = [&](std::uint64_t received, std::optional<std::uint64_t> length) {
        if (!length || *length == 0) return;
        // Saturating: a length smaller than the body stops at 100.
        const std::uint64_t scaled = received > UINT64_MAX / 100 ? UINT64_MAX : received * 100;
        // 50 of 200 bytes give 5000 / 200 = 25; 300 bytes against a stated length of 200 give 150,
        // cut to 100.
        const auto percent = static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled / *length, 100));
        if (percent != last_percent) {
            last_percent = percent;
            post_update_progress(UpdateDownloading{percent});
        }
    };
    auto body = platform::https_get(job.url, limits, progress);
    if (!body) return std::unexpected("download: " + body.error().message);
    if (body->empty()) return std::unexpected("empty download");

    post_update_progress(UpdateVerifying{});
    const std::string digest = platform::sha256_hex(*body);
    if (!equal_ignoring_case(digest, job.sha256)) return std::unexpected("digest mismatch");
    limits.max_bytes = job.settings.signature_cap;
    auto sig_file = platform::https_get(job.url + ".sig", limits);
    if (!sig_file) return std::unexpected("signature download: " + sig_file.error().message);
    const auto sig = signature_bytes(*sig_file);
    // Built from the digest computed here, not from the manifest's text, whose letter case may
    // differ and would change the signed bytes.
    const std::string statement = release_statement(job.settings.asset, job.version, digest);
    if (!sig || !platform::ed25519_verify(*key, statement, *sig)) return std::unexpected("bad signature");

    return swap_in(*body, job.executable);
}

}  // namespace

// The signature covers exactly these bytes: a changed label, order or line end makes signatures
// over the old form fail.
std::string release_statement(std::string_view asset, std::string_view version, std::string_view sha256) {
    std::string out = "folvin-update-v1\n";
    out.append("asset=").append(asset).append("\n");
    out.append("version=").append(version).append("\n");
    out.append("sha256=").append(sha256).append("\n");
    return out;
}

void run_self_update(const SelfUpdateJob& job) {
    auto done = update(job);
    if (done) {
        // Stored before Restart is posted, so that a UI thread reacting to Restart finds the path.
        UPDATE_DONE_SLOT.fill([&](auto& v) { v = job.executable; });
        post_update_progress(UpdateRestart{});
    } else {
        post_update_progress(UpdateFailed{done.error()});
    }
    // Cleared last, so that the next update cannot post its progress before this one's result is
    // in the slot.
    SELF_UPDATE_RUNNING.store(false);
}

bool start_self_update(const UpdateInfo& offer) {
    // Tests and sets in one step: of two calls at the same time only one goes on.
    if (SELF_UPDATE_RUNNING.exchange(true)) return false;
    // An unknown executable path goes in as an empty one, which update() refuses.
    SelfUpdateJob job{offer.url,        offer.sha256,          offer.version, current_version(),
                      platform::exe_path().value_or(fs::path()), update_settings()};
    if (!spawn_network_work([job = std::move(job)] { run_self_update(job); })) {
        // With no thread to do it, the failure is posted and the flag released here; the caller
        // still gets true and learns of it from the progress slot.
        post_update_progress(UpdateFailed{"no thread"});
        SELF_UPDATE_RUNNING.store(false);
    }
    return true;
}

// Not to be called during an update: without the update file the rename in swap_in fails.
void remove_update_leftovers(const fs::path& folder) {
    ::unlink((folder / std::string(kUpdateFileName)).c_str());
    ::unlink((folder / std::string(kOldFileName)).c_str());
}

}  // namespace folvin::setup
