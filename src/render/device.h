#pragma once
// Surface and device: the GPU instance with every device opened so far, and the configured
// window surface.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/gpu/gpu.h"

namespace folvin::render {

struct GpuDevice {
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
};

struct GpuContext {
    gpu::Instance instance;
    std::vector<GpuDevice> devices;  // in the order they were opened; only appended
};

// The device to use for the surface (or for offscreen work when none is given): the first device
// whose adapter can present to it, else index 0 without a surface, else a new device on the
// adapter `select_adapter` chooses. None when no adapter fits or the device request fails.
std::optional<size_t> create_gpu_device(GpuContext& context, const gpu::Surface* surface);

struct SurfaceState {
    gpu::Surface surface;
    uint64_t device_index = 0;
    gpu::SurfaceConfiguration config;
    gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;
};

// The first of the formats that is Rgba8Unorm or Bgra8Unorm (sRGB variants are never chosen).
std::optional<gpu::TextureFormat> choose_surface_format(std::span<const gpu::TextureFormat> formats);

// Picks the format and configures the surface, a zero side raised to 1; "unsupported surface
// format" when no format fits, "surface configuration failed: " and the cause when the swapchain
// cannot be made (the surface is released either way). The state's configuration holds the
// extent the swapchain really has. An index outside the list stops the program.
std::expected<SurfaceState, std::string> configure_surface(std::vector<GpuDevice>& devices, size_t device_index,
                                                           gpu::Surface surface, uint32_t width, uint32_t height,
                                                           gpu::PresentMode present_mode);

// A resize: nothing for a zero side; otherwise the new size is configured with the device in use
// and the state takes the extent the swapchain really has. Tells whether the surface was
// configured; when not, the state keeps its former configuration.
bool resize_surface(std::vector<GpuDevice>& devices, SurfaceState& state, uint32_t width, uint32_t height);

}  // namespace folvin::render
