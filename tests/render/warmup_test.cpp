// The "gpu-warmup" thread body and the adapter choice against the real Vulkan adapters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "render/adapter.h"
#include "support/gpu_fixture.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

TEST(GpuWarmup, ReadsPreferenceListsAdaptersAndSendsAContext) {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config_home, nullptr);
    std::filesystem::create_directories(std::filesystem::path(config_home) / "folvin");
    {
        std::FILE* f = std::fopen((std::filesystem::path(config_home) / "folvin" / "config.ini").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("language=en\ngpu_adapter=No Such Adapter\n", f);
        std::fclose(f);
    }
    auto channel = std::make_shared<render::WarmupChannel>();
    std::thread t([channel] { render::gpu_warmup_main(channel); });
    auto context = channel->receive();
    t.join();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(render::preferred_adapter_name(), std::optional<std::string>("No Such Adapter"));
    std::vector<render::gpu::AdapterInfo> infos;
    for (const auto& a : context->instance.enumerate_adapters()) infos.push_back(a.info());
    EXPECT_EQ(render::gpu_adapter_list(), render::build_adapter_list(infos));
    EXPECT_FALSE(render::set_gpu_adapter_list({{"late", 2}})) << "the list is set once";
    if (!infos.empty()) {
        ASSERT_EQ(context->devices.size(), 1u);
        EXPECT_TRUE(render::current_adapter_name().has_value());
    }
    render::set_preferred_adapter_name(std::nullopt);
}

TEST(GpuWarmup, ChannelDropsTheContextWhenTheReceiverIsGone) {
    auto channel = std::make_shared<render::WarmupChannel>();
    channel->close();
    EXPECT_FALSE(channel->send(render::GpuContext{}));
    auto other = std::make_shared<render::WarmupChannel>();
    other->sender_done();
    EXPECT_FALSE(other->receive().has_value());
}

TEST(SelectAdapter, VariableForcesAndInfoLineNamesTheReason) {
    GpuFixture* gpu = gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    auto adapters = gpu->context.instance.enumerate_adapters();
    ASSERT_FALSE(adapters.empty());
    const std::string name = adapters[0].info().name;
    ::setenv(render::kAdapterEnvVar, name.substr(0, 4).c_str(), 1);
    ::testing::internal::CaptureStderr();
    auto chosen = render::select_adapter(gpu->context.instance, nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    ::unsetenv(render::kAdapterEnvVar);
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
