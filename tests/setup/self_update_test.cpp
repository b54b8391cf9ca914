// Self-update against a local HTTPS server: the new program replaces the executable only when it is
// newer than the running one, its digest matches the manifest and its detached signature, made by the
// pinned key, names its platform, its version and its digest; every failure leaves the executable as it
// was and no partial file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/signature.h"
#include "setup/https_test_server.h"
#include "setup/result_slots.h"
#include "setup/self_update.h"
#include "setup/update_check.h"
#include "support/temp_dir.h"

namespace folvin::setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpsTestServer;
using Mode = HttpsTestServer::Mode;

constexpr std::string_view kAsset = "linux-x86_64";

// The text a release's signature covers, as the README gives it to whoever signs releases.
std::string signed_text(std::string_view asset, std::string_view version, std::string_view sha256) {
    return "folvin-update-v1\nasset=" + std::string(asset) + "\nversion=" + std::string(version) +
           "\nsha256=" + std::string(sha256) + "\n";
}

class SelfUpdate : public ::testing::Test {
protected:
    test::TempDir dir;
    HttpsTestServer server{dir.path};
    test::SigningKey key = test::SigningKey::make();
    fs::path exe;
    const std::string old_program = "#!/bin/sh\necho old\n";
    std::string new_program;
    UpdateSettings s;

    void SetUp() override {
        UPDATE_PROGRESS_SLOT.take();
        UPDATE_DONE_SLOT.take();
        exe = dir.path / "app" / "folvin";
        fs::create_directories(exe.parent_path());
        dir.write("app/folvin", old_program);
        ::chmod(exe.c_str(), 0751);
        new_program = "#!/bin/sh\necho new\n" + std::string(300000, '#');
        s.host = server.host();
        s.ca_file = server.ca_file.native();
        s.public_key = key.public_base64;
        s.download_connect = 1000ms;
        s.download_read = 1s;
        s.body_cap = 4 << 20;
    }
    // Publishes a program at /dl/folvin with its signature (by default the release's, as version 0.7.0).
    void publish(const std::string& body, Mode mode = Mode::body, std::string signature = {}) {
        server.route("/dl/folvin", {mode, body});
        server.route("/dl/folvin.sig", {Mode::body, signature.empty() ? release_signature(body) : signature});
    }
    std::string release_signature(const std::string& body, std::string_view version = "0.7.0") const {
        return key.sign(signed_text(kAsset, version, platform::sha256_hex(body)));
    }
    // Updates the program, running as 0.6.0, to the offered version.
    UpdateProgress run(std::string sha256, std::string url = {}, std::string version = "0.7.0") {
        SELF_UPDATE_RUNNING = true;
        run_self_update(SelfUpdateJob{url.empty() ? server.url("/dl/folvin") : url, std::move(sha256),
                                      std::move(version), "0.6.0", exe, s});
        EXPECT_FALSE(SELF_UPDATE_RUNNING.load());
        auto p = UPDATE_PROGRESS_SLOT.take();
        EXPECT_TRUE(p);
        return p.value_or(UpdateFailed{"nothing posted"});
    }
    // The executable is the old program and nothing else lies beside it.
    void expect_untouched(const char* why) {
        EXPECT_EQ(test::read_file(exe), old_program) << why;
        EXPECT_FALSE(fs::exists(exe.parent_path() / "folvin.update")) << why;
        EXPECT_FALSE(fs::exists(exe.parent_path() / "folvin.old")) << why;
        EXPECT_FALSE(UPDATE_DONE_SLOT.take()) << why;
    }
};

TEST_F(SelfUpdate, AVerifiedDownloadReplacesTheExecutableInOneStep) {
    for (Mode mode : {Mode::body, Mode::chunked}) {
        dir.write("app/folvin", old_program);
        fs::remove(exe.parent_path() / "folvin.old");
        publish(new_program, mode);
        std::string digest = platform::sha256_hex(new_program);
        if (mode == Mode::chunked) std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
        const UpdateProgress p = run(digest);
        ASSERT_TRUE(std::holds_alternative<UpdateRestart>(p)) << std::get<UpdateFailed>(p).error;
        EXPECT_EQ(test::read_file(exe), new_program);
        struct stat st {};
        ::stat(exe.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0751u);  // the executable's permissions carry over
        EXPECT_EQ(test::read_file(exe.parent_path() / "folvin.old"), old_program);
        EXPECT_FALSE(fs::exists(exe.parent_path() / "folvin.update"));
        EXPECT_EQ(UPDATE_DONE_SLOT.take(), exe);
    }
    // At the next start the old program goes.
    remove_update_leftovers(exe.parent_path());
    EXPECT_FALSE(fs::exists(exe.parent_path() / "folvin.old"));
    // A signature given as base64 text counts too.
    dir.write("app/folvin", old_program);
    publish(new_program, Mode::body, test::base64(release_signature(new_program)) + "\n");
    EXPECT_TRUE(std::holds_alternative<UpdateRestart>(run(platform::sha256_hex(new_program))));
}

TEST_F(SelfUpdate, EveryFailureLeavesTheExecutableAndNoFileBehind) {
    test::SigningKey other = test::SigningKey::make();
    const std::string good = platform::sha256_hex(new_program);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string sha256;
    };
    const Case cases[] = {
        {"wrong digest", [&] { publish(new_program); }, platform::sha256_hex("something else")},
        {"digest of another length", [&] { publish(new_program); }, good + "00"},
        {"no digest", [&] { publish(new_program); }, ""},
        {"signed by another key",
         [&] { publish(new_program, Mode::body, other.sign(signed_text(kAsset, "0.7.0", good))); }, good},
        {"signature of another file", [&] { publish(new_program, Mode::body, release_signature("x")); }, good},
        {"signature not 64 bytes", [&] { publish(new_program, Mode::body, "short"); }, good},
        {"no signature", [&] { publish(new_program); server.route("/dl/folvin.sig", {Mode::not_found, ""}); }, good},
        {"endless body", [&] { publish("", Mode::endless); }, good},
        {"length over the cap", [&] { publish(std::string((4 << 20) + 1, 'x')); }, good},
        {"stops answering", [&] { publish(new_program.substr(0, 1000), Mode::stall); }, good},
        // Only the announced length is read; the rest never reaches the digest.
        {"a Content-Length shorter than the file", [&] { publish(new_program, Mode::short_length); }, good},
        {"empty body", [&] { publish(""); }, platform::sha256_hex("")},
        {"not found", [&] { server.route("/dl/folvin", {Mode::not_found, ""}); }, good},
    };
    for (const Case& c : cases) {
        c.prepare();
        const auto started = std::chrono::steady_clock::now();
        const UpdateProgress p = run(c.sha256);
        EXPECT_TRUE(std::holds_alternative<UpdateFailed>(p)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.name;
        expect_untouched(c.name);
    }
}

TEST_F(SelfUpdate, NothingIsFetchedWithoutAKeyOrOverPlainHttp) {
    publish(new_program);
    const std::string good = platform::sha256_hex(new_program);
    s.public_key.clear();
    EXPECT_TRUE(std::holds_alternative<UpdateFailed>(run(good)));
    s.public_key = key.public_base64;
    EXPECT_TRUE(std::holds_alternative<UpdateFailed>(run(good, "http://" + server.host() + "/dl/folvin")));
    EXPECT_EQ(server.hits("/dl/folvin"), 0u);
    // A wrong digest never fetches the signature, and writes nothing.
    EXPECT_TRUE(std::holds_alternative<UpdateFailed>(run(platform::sha256_hex("x"))));
    EXPECT_EQ(server.hits("/dl/folvin.sig"), 0u);
    expect_untouched("no key / http");
}

TEST_F(SelfUpdate, OnlyANewerVersionThatItsSignatureNamesIsInstalled) {
    // An older release, signed when it came out, served by a server that claims something else.
    const std::string older = "#!/bin/sh\necho older\n";
    const std::string digest = platform::sha256_hex(older);
    struct Case {
        const char* name;
        std::string offered;    // the version the manifest claims
        std::string signature;  // what the server serves as the signature
        bool fetched;           // whether the program is downloaded at all
    };
    const Case cases[] = {
        {"an older build signed over its bytes, offered as newer", "0.7.0", key.sign(older), true},
        {"an older build's release signature, offered as newer", "0.7.0",
         key.sign(signed_text(kAsset, "0.5.0", digest)), true},
        {"a release for another platform", "0.7.0", key.sign(signed_text("windows-x86_64", "0.7.0", digest)), true},
        {"the version written otherwise than signed", "v0.7.0", key.sign(signed_text(kAsset, "0.7.0", digest)), true},
        {"the running version", "0.6.0", key.sign(signed_text(kAsset, "0.6.0", digest)), false},
        {"an older version", "0.5.0", key.sign(signed_text(kAsset, "0.5.0", digest)), false},
        {"a pre-release of the running version", "0.6.0-rc1", key.sign(signed_text(kAsset, "0.6.0-rc1", digest)),
         false},
    };
    for (const Case& c : cases) {
        dir.write("app/folvin", old_program);
        fs::remove(exe.parent_path() / "folvin.old");
        publish(older, Mode::body, c.signature);
        const std::size_t hits = server.hits("/dl/folvin");
        EXPECT_TRUE(std::holds_alternative<UpdateFailed>(run(digest, {}, c.offered))) << c.name;
        expect_untouched(c.name);
        if (!c.fetched) {
            EXPECT_EQ(server.hits("/dl/folvin"), hits) << c.name;
        }
    }
    // The same build with the signature of its own release is taken.
    publish(older, Mode::body, key.sign(signed_text(kAsset, "0.7.0", digest)));
    EXPECT_TRUE(std::holds_alternative<UpdateRestart>(run(digest)));
    EXPECT_EQ(test::read_file(exe), older);
}

TEST_F(SelfUpdate, OneUpdateRunsAtATime) {
    SELF_UPDATE_RUNNING = true;
    EXPECT_FALSE(start_self_update(UpdateInfo{"https://x/y", "ab", "9.0.0"}));
    SELF_UPDATE_RUNNING = false;
}

}  // namespace
}  // namespace folvin::setup
