#include "support/gpu_fixture.h"

namespace folvin::test {

namespace {

// At exit the devices are released, but the instance is kept: unloading the Vulkan driver would
// leave its own process-lifetime allocations behind as leaks of an unknown module, which no
// suppression can name.
struct ReleaseDevicesAtExit {
    GpuFixture* fixture = nullptr;
    ~ReleaseDevicesAtExit() {
        if (fixture) fixture->context.devices.clear();
    }
};

}  // namespace

GpuFixture* gpu_fixture() {
    static GpuFixture* const fixture = []() -> GpuFixture* {
        render::gpu::InstanceOptions options;
        options.validation = true;
        auto instance = render::gpu::Instance::create(options);
        if (!instance) return nullptr;
        render::GpuContext context{*instance, {}};
        auto index = render::create_gpu_device(context, nullptr);
        if (!index) return nullptr;
        return new GpuFixture{std::move(context), *index};
    }();
    static ReleaseDevicesAtExit release{fixture};
    return fixture;
}

}  // namespace folvin::test
