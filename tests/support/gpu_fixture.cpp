#include "support/gpu_fixture.h"

#include <memory>

namespace folvin::test {

GpuFixture* gpu_fixture() {
    static std::unique_ptr<GpuFixture> fixture = [] {
        std::unique_ptr<GpuFixture> f;
        render::gpu::InstanceOptions options;
        options.validation = true;
        auto instance = render::gpu::Instance::create(options);
        if (!instance) return f;
        render::GpuContext context{*instance, {}};
        auto index = render::create_gpu_device(context, nullptr);
        if (!index) return f;
        f = std::make_unique<GpuFixture>();
        f->context = std::move(context);
        f->index = *index;
        return f;
    }();
    return fixture.get();
}

}  // namespace folvin::test
