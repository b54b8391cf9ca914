#pragma once
// One GPU context with the validation layer for the whole test process (lavapipe here).
#include "render/device.h"

namespace folvin::test {

struct GpuFixture {
    render::GpuContext context;
    size_t index = 0;

    render::GpuDevice& device() { return context.devices[index]; }
    uint32_t validation_errors() const { return context.instance.validation_errors(); }
};

// Null when no GPU device can be had (the test then skips).
GpuFixture* gpu_fixture();

}  // namespace folvin::test
