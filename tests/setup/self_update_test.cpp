// Self-update against a local HTTPS server: the new program replaces the executable only when its
// digest matches the manifest and its detached signature was made by the pinned key; every failure
// leaves the executable as it was and no partial file behind.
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
    // Publishes a program at /dl/folvin with its signature.
    void publish(const std::string& body, Mode mode = Mode::body, std::string signature = {}) {
        server.route("/dl/folvin", {mode, body});
        server.route("/dl/folvin.sig", {Mode::body, signature.empty() ? key.sign(body) : signature});
    }
    UpdateProgress run(std::string sha256, std::string url = {}) {
        SELF_UPDATE_RUNNING = true;
        run_self_update(SelfUpdateJob{url.empty() ? server.url("/dl/folvin") : url, std::move(sha256), exe, s});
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
    publish(new_program, Mode::body, test::base64(key.sign(new_program)) + "\n");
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
        {"signed by another key", [&] { publish(new_program, Mode::body, other.sign(new_program)); }, good},
        {"signature of another file", [&] { publish(new_program, Mode::body, key.sign("x")); }, good},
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

TEST_F(SelfUpdate, OneUpdateRunsAtATime) {
    SELF_UPDATE_RUNNING = true;
    EXPECT_FALSE(start_self_update("https://x/y", "ab"));
    SELF_UPDATE_RUNNING = false;
}

}  // namespace
}  // namespace folvin::setup
