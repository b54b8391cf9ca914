// The update check: version numbers, the manifest's platform entry, the daily check at start, and real
// checks against a local HTTPS server (its own certificate authority, made here): newer, same and older
// versions, a malformed manifest, an endless body, a server that stops answering or never finishes the
// TLS handshake.
#include <gtest/gtest.h>

#include <chrono>

#include "settings/settings_values.h"
#include "setup/https_test_server.h"
#include "setup/install.h"
#include "setup/update_check.h"
#include "support/temp_dir.h"

namespace folvin::setup {
namespace {

using namespace std::chrono_literals;
using test::HttpsTestServer;

// A leading space or v is skipped, and everything from the first - or + on is cut before the split
// at the dots, so 1.2+3.4 gives 1, 2, 0 and not 1, 0, 4. A missing or unreadable part counts as 0
// without stopping the parts after it (2.x.7 gives 2, 0, 7). The largest 64-bit number still fits;
// twenty nines overflow and give 0 instead of wrapping.
TEST(UpdateVersion, ParsedAsThreeNumbers) {
    struct Case {
        const char* text;
        Version v;
    };
    const Case cases[] = {
        {"0.5.2", {0, 5, 2}},      {" v0.5.3-beta+build7 ", {0, 5, 3}}, {"0.5.2.9", {0, 5, 2}},
        {"1", {1, 0, 0}},          {"a.b", {0, 0, 0}},                  {"2.x.7", {2, 0, 7}},
        {"v", {0, 0, 0}},          {"", {0, 0, 0}},                     {"1.2+3.4", {1, 2, 0}},
        {"18446744073709551615.1", {18446744073709551615ull, 1, 0}},    {"99999999999999999999", {0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.v) << c.text;
    // The suffix gives no lower rank: 0.5.3-beta counts as a full 0.5.3.
    EXPECT_GT(parse_version("v0.5.3-beta+build7"), parse_version("0.5.2"));
    EXPECT_EQ(parse_version("0.5.2.9"), parse_version("0.5.2"));
}

// Names under .invalid never resolve, so the default host cannot reach a server by accident. The
// download page differs from the addresses in the manifests, which lets a test tell the fallback
// from an entry's own url.
UpdateSettings settings_for(const std::string& host = "example.invalid") {
    UpdateSettings s;
    s.host = host;
    s.download_page = "https://example.invalid/download";
    return s;
}

TEST(UpdateManifest, ThePlatformEntryAndItsFallbacks) {
    const UpdateSettings s = settings_for();
    const std::string page = s.download_page;
    struct Case {
        const char* name;
        std::string body;
        UpdateCheckResult result;
    };
    const std::string asset = R"({"asset":"linux-x86_64","url":"https://dl/new","sha256":"AB12"})";
    // An entry's own version replaces the one at the top: 0.5.1 in the entry beats 9.0.0 and is
    // not newer than 0.5.2. The first matching entry decides even without a url, and a url that is
    // not https is dropped together with its checksum. A platforms value of the wrong type counts
    // as absent, while a missing or non-string version fails the check. The 100000 open brackets
    // would exhaust the stack of a parser that recurses without a depth limit.
    const Case cases[] = {
        {"newer with asset", R"({"version":"0.9.0","platforms":[)" + asset + "]}", UpdateAvailable{"0.9.0", "https://dl/new", "AB12"}},
        {"same", R"({"version":"0.5.2","platforms":[)" + asset + "]}", UpdateUpToDate{}},
        {"older", R"({"version":"0.4.9"})", UpdateUpToDate{}},
        {"no platforms", R"({"version":"v0.6.0-rc1"})", UpdateAvailable{"v0.6.0-rc1", page, ""}},
        {"other platform only", R"({"version":"0.6.0","platforms":[{"asset":"windows-x86_64","url":"https://dl/w"}]})",
         UpdateAvailable{"0.6.0", page, ""}},
        {"own version wins", R"({"version":"9.0.0","platforms":[{"asset":"linux-x86_64","url":"https://dl/a","version":"0.5.1"}]})",
         UpdateUpToDate{}},
        {"first entry counts", R"({"version":"0.6.0","platforms":[{"asset":"linux-x86_64"},)" + asset + "]}",
         UpdateAvailable{"0.6.0", page, ""}},
        {"http url is no download", R"({"version":"0.6.0","platforms":[{"asset":"linux-x86_64","url":"http://dl/a","sha256":"x"}]})",
         UpdateAvailable{"0.6.0", page, ""}},
        {"malformed platforms", R"({"version":"0.6.0","platforms":{"asset":"linux-x86_64"}})", UpdateAvailable{"0.6.0", page, ""}},
        {"number version", R"({"version":5.3})", UpdateCheckFailed{}},
        {"no version", R"({"platforms":[]})", UpdateCheckFailed{}},
        {"not an object", R"(["0.6.0"])", UpdateCheckFailed{}},
        {"not json", "<html>oops</html>", UpdateCheckFailed{}},
        {"empty", "", UpdateCheckFailed{}},
        {"deep nesting", std::string(100000, '['), UpdateCheckFailed{}},
    };
    for (const Case& c : cases) {
        const UpdateCheckResult r = evaluate_manifest(c.body, s, "0.5.2");
        // The alternatives have to match before the fields are read, as std::get on the expected
        // result throws when it holds another type.
        ASSERT_EQ(r.index(), c.result.index()) << c.name;
        if (const auto* a = std::get_if<UpdateAvailable>(&r)) {
            const auto& e = std::get<UpdateAvailable>(c.result);
            EXPECT_EQ(a->version, e.version) << c.name;
            EXPECT_EQ(a->download_url, e.download_url) << c.name;
            EXPECT_EQ(a->sha256, e.sha256) << c.name;
        }
    }
}

// The limit is inclusive: 86,400 s after the last check the next one is due, after 86,399 s not
// yet. A last check ahead of the clock gives a negative difference, which must not count as a long
// time.
TEST(UpdateCheck, DueAtStartOnceADayWhenAllowed) {
    const std::int64_t now = 1'700'000'000;
    EXPECT_TRUE(auto_check_due(1, true, 0, now));
    EXPECT_TRUE(auto_check_due(1, true, now - 86'400, now));
    EXPECT_FALSE(auto_check_due(1, true, now - 86'399, now));
    EXPECT_FALSE(auto_check_due(1, true, now + 5, now));  // a clock set back
    EXPECT_FALSE(auto_check_due(0, true, 0, now));        // terms not accepted
    EXPECT_FALSE(auto_check_due(1, false, 0, now));       // automatic checks off
    EXPECT_GT(unix_now_secs(), now);
}

TEST(UpdateCheck, DownloadAddressesOpenOnlyOverHttpsOrAsTheDownloadPage) {
    UpdateSettings s = settings_for();
    EXPECT_TRUE(may_open_download_url("https://dl/x", s));
    EXPECT_TRUE(may_open_download_url("HTTPS://dl/x", s));
    EXPECT_FALSE(may_open_download_url("http://dl/x", s));
    EXPECT_FALSE(may_open_download_url("file:///etc/passwd", s));
    EXPECT_FALSE(may_open_download_url("https:///x", s));
    s.download_page = "http://example.invalid/download";
    EXPECT_TRUE(may_open_download_url("http://example.invalid/download", s));
    EXPECT_FALSE(may_open_download_url("http://example.invalid/other", s));
}

// ---- Against a local HTTPS server ----

class UpdateServer : public ::testing::Test {
protected:
    // Declared before the server, which works in this directory: members are destroyed in reverse
    // order, so the directory outlives the server.
    test::TempDir dir;
    HttpsTestServer server{dir.path};
    UpdateSettings s;

    void SetUp() override {
        // The slot is global, so a result left by an earlier test would pass for one of this test.
        UPDATE_CHECK_SLOT.take();
        s = settings_for(server.host());
        // The server's certificate comes from its own authority; without this file the handshake
        // fails.
        s.ca_file = server.ca_file.native();
        s.manifest_connect = 1000ms;
        s.manifest_read = 1s;
    }
    void manifest(std::string body, HttpsTestServer::Mode mode = HttpsTestServer::Mode::body) {
        server.route("/folvin/latest.json", {mode, std::move(body)});
    }
    // check_for_update does its work before it returns, so the slot can be emptied right after it.
    // An empty optional means that the check had nothing to show.
    std::optional<UpdateCheckResult> check(bool manual) {
        check_for_update(manual, s);
        return UPDATE_CHECK_SLOT.take();
    }
};

TEST_F(UpdateServer, NewerSameAndOlderVersions) {
    const std::string url = server.url("/folvin-linux");
    manifest(R"({"version":"99.0.0","platforms":[{"asset":"linux-x86_64","url":")" + url + R"(","sha256":"ab"}]})");
    for (bool manual : {true, false}) {
        auto r = check(manual);
        ASSERT_TRUE(r && std::holds_alternative<UpdateAvailable>(*r)) << manual;
        EXPECT_EQ(std::get<UpdateAvailable>(*r).version, "99.0.0");
        EXPECT_EQ(std::get<UpdateAvailable>(*r).download_url, url);
        EXPECT_EQ(std::get<UpdateAvailable>(*r).sha256, "ab");
    }
    for (const std::string& v : {current_version(), std::string("0.0.1")}) {
        manifest(R"({"version":")" + v + R"("})");
        auto r = check(true);
        ASSERT_TRUE(r);
        EXPECT_TRUE(std::holds_alternative<UpdateUpToDate>(*r)) << v;
        // An automatic check that finds nothing newer is silent.
        EXPECT_FALSE(check(false)) << v;
    }
    // Chunked (no Content-Length) reads the same.
    manifest(R"({"version":"99.0.0"})", HttpsTestServer::Mode::chunked);
    auto r = check(true);
    ASSERT_TRUE(r && std::holds_alternative<UpdateAvailable>(*r));
    EXPECT_EQ(std::get<UpdateAvailable>(*r).download_url, s.download_page);
}

TEST_F(UpdateServer, FailuresAreShownOnlyWhenAsked) {
    struct Case {
        const char* name;
        HttpsTestServer::Mode mode;
        std::string body;
    };
    // The padded body is valid JSON with a newer version, so nothing but its size can make it
    // fail: 1,048,576 x's plus the text around them pass the limit. The endless body has no end to
    // wait for, so the check has to stop reading by itself.
    const Case cases[] = {
        {"malformed", HttpsTestServer::Mode::body, "{\"version\":"},
        {"version as a number", HttpsTestServer::Mode::body, R"({"version":5.3})"},
        {"not found", HttpsTestServer::Mode::not_found, ""},
        {"over 1 MiB", HttpsTestServer::Mode::body, R"({"version":"99.0.0","pad":")" + std::string(1 << 20, 'x') + "\"}"},
        {"endless", HttpsTestServer::Mode::endless, ""},
        {"stops answering", HttpsTestServer::Mode::stall, "{\"vers"},
    };
    for (const Case& c : cases) {
        manifest(c.body, c.mode);
        const auto started = std::chrono::steady_clock::now();
        auto r = check(true);
        ASSERT_TRUE(r) << c.name;
        EXPECT_TRUE(std::holds_alternative<UpdateCheckFailed>(*r)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.name;
        // A server that stops answering is given up once nothing came for the read timeout (1 s here).
        if (c.mode == HttpsTestServer::Mode::stall) {
            // With 100 ms of slack, the lower bound shows that the timeout ended the check and not
            // an earlier error.
            EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
        }
        EXPECT_FALSE(check(false)) << c.name;
    }
}

TEST_F(UpdateServer, ACertificateFromElsewhereIsNotTrusted) {
    manifest(R"({"version":"99.0.0"})");
    s.ca_file.clear();  // the system's authorities do not know the test's
    auto r = check(true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::holds_alternative<UpdateCheckFailed>(*r));
    // The handshake fails before a request goes out, so the server counts none.
    EXPECT_EQ(server.hits("/folvin/latest.json"), 0u);
}

TEST_F(UpdateServer, AServerThatNeverFinishesTheHandshakeIsGivenUpAfterTheConnectTimeout) {
    // A wildcard, since the server cannot know the path before the handshake is done.
    server.route("*", {HttpsTestServer::Mode::no_handshake, ""});
    const auto started = std::chrono::steady_clock::now();
    auto r = check(true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::holds_alternative<UpdateCheckFailed>(*r));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(UpdateServer, StartingRecordsTheTimeAndABuildWithoutAServerContactsNothing) {
    manifest(R"({"version":"99.0.0"})");
    settings::LAST_UPDATE_CHECK = 0;
    settings::CONFIG_DIRTY = false;
    override_update_settings_for_tests(UpdateSettings{});  // no host
    start_update_check(true);
    auto r = UPDATE_CHECK_SLOT.take();
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::holds_alternative<UpdateNotConfigured>(*r));
    start_update_check(false);
    EXPECT_FALSE(UPDATE_CHECK_SLOT.take());
    // A start that contacts nothing must not count as the day's check.
    EXPECT_EQ(settings::LAST_UPDATE_CHECK.load(), 0);
    EXPECT_FALSE(settings::CONFIG_DIRTY.load());

    override_update_settings_for_tests(s);
    start_update_check(true);
    // The time is recorded at the start, before the result is waited for, so it does not depend on
    // the outcome.
    EXPECT_GT(settings::LAST_UPDATE_CHECK.load(), 0);
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    std::optional<UpdateCheckResult> got;
    // The check now runs in the background; 500 waits of 20 ms give it up to 10 s.
    for (int i = 0; i < 500 && !got; ++i) {
        std::this_thread::sleep_for(20ms);
        got = UPDATE_CHECK_SLOT.take();
    }
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::holds_alternative<UpdateAvailable>(*got));
    // The result can arrive before the worker has ended. Waiting for that keeps the worker from
    // running on while the override is taken back.
    for (int i = 0; i < 500 && network_work_running(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(network_work_running());
    override_update_settings_for_tests(std::nullopt);
}

}  // namespace
}  // namespace folvin::setup
