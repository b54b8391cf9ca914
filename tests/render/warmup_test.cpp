// The "gpu-warmup" thread body and the adapter choice against the real Vulkan adapters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "render/adapter.h"
#include "settings/settings_values.h"
#include "support/gpu_fixture.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

// Runs the warm-up thread body end to end: config file in, then the context, the adapter list and
// the renderers out. The file has to be complete before the thread starts, because the preference
// expected further down comes from it.
TEST(GpuWarmup, ReadsPreferenceListsAdaptersAndSendsAContext) {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // Stops here when the variable is unset, since a path cannot be built from a null pointer.
    ASSERT_NE(config_home, nullptr);
    std::filesystem::create_directories(std::filesystem::path(config_home) / "folvin");
    {
        std::FILE* f = std::fopen((std::filesystem::path(config_home) / "folvin" / "config.ini").c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The name matches no adapter, so the test shows two things at once: the preference is
        // kept exactly as written, and a preference that cannot be met still yields a context.
        std::fputs("language=en\ngpu_adapter=No Such Adapter\n", f);
        std::fclose(f);
    }
    auto channel = std::make_shared<render::WarmupChannel>();
    // The lambda holds its own shared_ptr, so the channel lives as long as either thread uses it.
    std::thread t([channel] { render::gpu_warmup_main(channel); });
    // The thread may not have sent anything yet, so receive() has to wait for it. The join comes
    // before the first assertion that can return early: destroying a joinable std::thread ends the
    // process.
    auto context = channel->receive();
    t.join();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(render::preferred_adapter_name(), std::optional<std::string>("No Such Adapter"));
    std::vector<render::gpu::AdapterInfo> infos;
    for (const auto& a : context->instance.enumerate_adapters()) infos.push_back(a.info());
    EXPECT_EQ(render::gpu_adapter_list(), render::build_adapter_list(infos));
    EXPECT_FALSE(render::set_gpu_adapter_list({{"late", 2}})) << "the list is set once";
    // The renderers come beside the context, built on its device for the format window surfaces
    // are given, and are taken once.
    auto renderer = channel->take_renderer();
    // A machine without adapters still gets a context, but no renderer comes with it.
    if (!infos.empty()) {
        ASSERT_EQ(context->devices.size(), 1u);
        EXPECT_TRUE(render::current_adapter_name().has_value());
        ASSERT_TRUE(renderer.has_value());
        EXPECT_EQ(renderer->format, render::gpu::TextureFormat::Bgra8Unorm);
        EXPECT_TRUE(renderer->rect_renderer && renderer->glyph_renderer && renderer->icon_renderer);
        EXPECT_FALSE(channel->take_renderer().has_value());
    } else {
        EXPECT_FALSE(renderer.has_value());
    }
    // The preferred name is process-wide and would steer later adapter choices in this process.
    render::set_preferred_adapter_name(std::nullopt);
}

TEST(GpuWarmup, WithoutWarmRenderersOnlyTheContextIsSent) {
    auto channel = std::make_shared<render::WarmupChannel>();
    render::WarmupOptions options;
    options.warm_renderers = false;
    std::thread t([channel, options] { render::gpu_warmup_main(channel, options); });
    auto context = channel->receive();
    t.join();
    ASSERT_TRUE(context.has_value());
    EXPECT_FALSE(channel->take_renderer().has_value());
}

// Each end of the channel going away is tried on a single thread. After close(), a send reports
// false and leaves no renderer to take. After sender_done() with nothing sent, receive() has to
// come back empty instead of waiting, or this test would hang.
TEST(GpuWarmup, ChannelDropsTheContextWhenTheReceiverIsGone) {
    auto channel = std::make_shared<render::WarmupChannel>();
    channel->close();
    EXPECT_FALSE(channel->send(render::GpuContext{}, render::FrameRenderer{}));
    EXPECT_FALSE(channel->take_renderer().has_value());
    auto other = std::make_shared<render::WarmupChannel>();
    other->sender_done();
    EXPECT_FALSE(other->receive().has_value());
}

TEST(SelectAdapter, VariableForcesAndInfoLineNamesTheReason) {
    GpuFixture* gpu = gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    auto adapters = gpu->context.instance.enumerate_adapters();
    ASSERT_FALSE(adapters.empty());
    // The first four characters are enough to force an adapter, so the variable is matched against
    // part of the name; a shorter name is used whole.
    const std::string name = adapters[0].info().name;
    ::setenv(render::kAdapterEnvVar, name.substr(0, 4).c_str(), 1);
    ::testing::internal::CaptureStderr();
    auto chosen = render::select_adapter(gpu->context.instance, nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    ::unsetenv(render::kAdapterEnvVar);
    // Checked only after the capture has ended and the variable is unset, so a failure here leaves
    // neither behind for later tests.
    ASSERT_TRUE(chosen.has_value());
    EXPECT_NE(err.find("[gpu] forced-env: " + name + " | backend = Vulkan | type = "), std::string::npos) << err;
    EXPECT_EQ(render::current_adapter_name(), std::optional<std::string>(name));

    ::setenv(render::kAdapterEnvVar, "", 1);
    ::testing::internal::CaptureStderr();
    chosen = render::select_adapter(gpu->context.instance, nullptr);
    err = ::testing::internal::GetCapturedStderr();
    ::unsetenv(render::kAdapterEnvVar);
    EXPECT_EQ(err.find("forced-env"), std::string::npos) << "an empty variable is ignored";
}

}  // namespace
}  // namespace folvin::test

#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"

namespace folvin::test {
namespace {

// Warnings logged by the renderer, captured by a sink installed once for this test process.
std::mutex g_warn_mutex;
// Guarded by g_warn_mutex, as the sink can be called from whichever thread logs.
std::vector<std::string> g_warnings;

// Empties the list for the next check. The sink goes in on the first call only, through the
// static's initialiser; later calls reuse that result and just clear. The function returns void
// because ASSERT_TRUE needs it.
void capture_warnings() {
    static const bool installed = [] {
        platform::LogSink sink;
        sink.enabled = [](const platform::LogMetadata&) { return true; };
        sink.log = [](const platform::LogRecord& r) {
            // Other levels and targets are dropped, so unrelated log lines cannot upset the exact
            // comparisons below.
            if (r.metadata.level != platform::LogLevel::warn || r.metadata.target != "folvin::gpu") return;
            std::lock_guard lock(g_warn_mutex);
            g_warnings.emplace_back(r.message);
        };
        const bool ok = platform::set_log_sink(sink);
        platform::set_max_log_level(platform::LogLevel::warn);
        return ok;
    }();
    ASSERT_TRUE(installed);
    std::lock_guard lock(g_warn_mutex);
    g_warnings.clear();
}

// Returns a copy made under the lock, so the caller can inspect it while logging goes on.
std::vector<std::string> warnings() {
    std::lock_guard lock(g_warn_mutex);
    return g_warnings;
}

// The software-renderer warning belongs to the ranked choice only: a CPU adapter forced by the
// variable or named by the preference was asked for.
TEST(SelectAdapter, CpuWarningOnlyForTheRankedChoice) {
    GpuFixture* gpu = gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    capture_warnings();
    std::vector<render::gpu::AdapterInfo> infos;
    for (const auto& a : gpu->context.instance.enumerate_adapters()) infos.push_back(a.info());
    // infos.size() stands for "no CPU adapter found". With several, the last one is used.
    size_t cpu = infos.size();
    for (size_t i = 0; i < infos.size(); ++i) {
        if (infos[i].device_type == render::gpu::DeviceType::Cpu) cpu = i;
    }
    if (cpu == infos.size()) GTEST_SKIP() << "no CPU adapter";
    const std::string name = infos[cpu].name;
    // The expected outcome of the ranked case depends on the machine, so it is worked out here
    // with no variable and no preference. If the ranking lands on a CPU adapter, the reason is
    // "software-fallback" with one warning; otherwise it is "selected" with none.
    const auto ranked = render::choose_adapter(infos, "", std::nullopt);
    ASSERT_TRUE(ranked.has_value());
    const bool ranked_is_cpu = infos[ranked->index].device_type == render::gpu::DeviceType::Cpu;
    // The warning follows the interface language.
    const std::string warnings_by_language[2] = {
        "[gpu] 仅找到软件渲染设备（llvmpipe/CPU），UI 会很慢——请安装硬件 Vulkan 驱动",
        "[gpu] Only a software renderer (llvmpipe/CPU) was found; the interface will be slow. Install a hardware "
        "Vulkan driver."};
    // The language is a process-wide setting, put back at the end.
    const std::uint8_t language_before = settings::LANGUAGE.load();

    struct Case {
        const char* what;
        // Points into name, which outlives the table.
        const char* env;  // null: unset
        std::optional<std::string> preferred;
        std::string reason;
        bool warns;
    } cases[] = {
        {"forced by the variable", name.c_str(), std::nullopt, "forced-env", false},
        {"named by the preference", nullptr, name, "pref-named", false},
        {"ranked", nullptr, std::nullopt, ranked_is_cpu ? "software-fallback" : "selected", ranked_is_cpu},
    };
    // The language value doubles as the index of the expected text: 0 is the Chinese one, 1 the
    // English. Three cases in two languages make six runs.
    for (std::uint8_t language : {0, 1}) {
        for (const auto& c : cases) {
            settings::LANGUAGE = language;
            const std::string& warning = warnings_by_language[language];
            // Cleared for every run, so a warning from one case is not counted in the next.
            capture_warnings();
            if (c.env) {
                ::setenv(render::kAdapterEnvVar, c.env, 1);
            } else {
                ::unsetenv(render::kAdapterEnvVar);
            }
            render::set_preferred_adapter_name(c.preferred);
            ::testing::internal::CaptureStderr();
            auto chosen = render::select_adapter(gpu->context.instance, nullptr);
            const std::string err = ::testing::internal::GetCapturedStderr();
            ::unsetenv(render::kAdapterEnvVar);
            // Variable and preference are both reset before the assertion that can leave the test.
            render::set_preferred_adapter_name(std::nullopt);
            ASSERT_TRUE(chosen.has_value()) << c.what;
            EXPECT_NE(err.find("[gpu] " + c.reason + ": "), std::string::npos) << c.what << ": " << err;
            const auto got = warnings();
            if (c.warns) {
                // Compares the whole list, so a second copy of the warning fails as surely as a
                // missing one.
                EXPECT_EQ(got, std::vector<std::string>{warning}) << c.what;
            } else {
                EXPECT_TRUE(got.empty()) << c.what << ": " << (got.empty() ? "" : got.front());
            }
        }
    }
    settings::LANGUAGE = language_before;
}

}  // namespace
}  // namespace folvin::test
