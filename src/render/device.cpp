/*
 * Opens GPU devices on demand and keeps a window surface configured for one of them. Devices are
 * referred to by their index in the context's list, and a surface state stores that index so that
 * a later resize reaches the same device. The configuration kept in the state is the one the
 * device returned, not the one asked for.
 */
#include "render/device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/loaded_libraries.h"
#include "render/adapter.h"

namespace folvin::render {

std::optional<size_t> create_gpu_device(GpuContext& context, const gpu::Surface* surface) {
    if (surface) {
        for (size_t i = 0; i < context.devices.size(); ++i) {
            if (context.devices[i].adapter.can_present(*surface)) return i;
        }
    } else if (!context.devices.empty()) {
        return 0;
    }
    auto adapter = select_adapter(context.instance, surface);
    if (!adapter) return std::nullopt;
    auto device = gpu::Device::request(*adapter);
    if (!device) return std::nullopt;
    gpu::Queue queue = device->queue();
#if defined(__SANITIZE_ADDRESS__)
    // The leak check at exit names the driver's process-lifetime allocations only while the driver is
    // loaded (scripts/lsan.supp); the Vulkan loader would unload it with the last instance.
    platform::keep_loaded_libraries("libvulkan_");
#endif
    // An index is returned because push_back may move the elements, which would leave a pointer or
    // reference dangling.
    context.devices.push_back(GpuDevice{*adapter, *device, queue});
    return context.devices.size() - 1;
}

std::optional<gpu::TextureFormat> choose_surface_format(std::span<const gpu::TextureFormat> formats) {
    // The order of the given list decides, not a preference between the two: with Bgra8Unorm
    // listed before Rgba8Unorm, Bgra8Unorm is taken.
    for (auto f : formats) {
        if (f == gpu::TextureFormat::Rgba8Unorm || f == gpu::TextureFormat::Bgra8Unorm) return f;
    }
    return std::nullopt;
}

std::expected<SurfaceState, std::string> configure_surface(std::vector<GpuDevice>& devices, size_t device_index,
                                                           gpu::Surface surface, uint32_t width, uint32_t height,
                                                           gpu::PresentMode present_mode) {
    if (device_index >= devices.size()) {
        std::fputs("configure_surface: device index out of range\n", stderr);
        std::abort();
    }
    GpuDevice& d = devices[device_index];
    // Formats are asked for with the adapter of the chosen device, since support depends on the
    // pair of surface and adapter.
    auto formats = surface.formats(d.adapter);
    auto format = choose_surface_format(formats);
    if (!format) return std::unexpected(std::string("unsupported surface format"));
    gpu::SurfaceConfiguration config;
    config.format = *format;
    config.width = std::max(width, 1u);
    config.height = std::max(height, 1u);
    config.present_mode = present_mode;
    config.desired_maximum_frame_latency = 2;
    auto configured = d.device.configure_surface(surface, config);
    if (!configured) return std::unexpected("surface configuration failed: " + configured.error());
    return SurfaceState{std::move(surface), device_index, *configured, *format};
}

bool resize_surface(std::vector<GpuDevice>& devices, SurfaceState& state, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return false;
    if (state.device_index >= devices.size()) return false;
    // Working on a copy carries over format, present mode and frame latency, and leaves the state
    // untouched if the call below fails.
    gpu::SurfaceConfiguration config = state.config;
    config.width = width;
    config.height = height;
    auto configured = devices[state.device_index].device.configure_surface(state.surface, config);
    if (!configured) {
        std::fprintf(stderr, "[gpu] surface configuration failed: %s\n", configured.error().c_str());
        return false;
    }
    state.config = *configured;
    return true;
}

}  // namespace folvin::render
