#pragma once
// A thin GPU layer over Vulkan, shaped like the small set of calls the renderer makes: an instance
// with adapter enumeration, a device with its queue, buffers, textures, samplers, bind groups,
// instanced-quad pipelines, command encoders with render passes, window surfaces with swapchains
// and offscreen render targets with read-back.
//
// This header is free of Vulkan types so the rest of the renderer can use it; handles are shared
// and release their GPU objects only after every submitted frame that may still use them has
// finished (deferred destruction on the submission fences).
//
// What the layer does for its callers, explicitly:
// - queue writes go through host-visible staging memory and are copied on the GPU ahead of the next
//   submission, after a barrier that waits for every earlier submission, so a buffer or texture a
//   frame in flight still reads is never overwritten under it; staging memory beyond a few
//   standard chunks goes back to the driver as soon as the submission that read it has finished;
// - device memory that cannot be allocated is an error value of the call that needed it (a
//   texture, a buffer, a queue write), never the end of the program;
// - image layouts are tracked and transitioned by the layer;
// - objects get their labels as debug names when VK_EXT_debug_utils is available;
// - with validation on, the debug messenger counts validation errors (tests assert zero).
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace folvin::render::gpu {

enum class DeviceType : uint8_t { Other = 0, IntegratedGpu = 1, DiscreteGpu = 2, VirtualGpu = 3, Cpu = 4 };

const char* device_type_name(DeviceType t);

enum class TextureFormat : uint8_t {
    Undefined,
    R8Unorm,
    Rgba8Unorm,
    Bgra8Unorm,
    Rgba8UnormSrgb,
    Bgra8UnormSrgb,
    Other,
};

// Bytes per texel of an uncompressed single-aspect colour format; 0 for any other.
uint32_t texel_size(TextureFormat f);

struct AdapterInfo {
    std::string name;
    DeviceType device_type = DeviceType::Other;
    std::string backend = "Vulkan";
    std::string driver;
    std::string driver_info;
};

struct InstanceImpl;
struct AdapterImpl;
struct DeviceImpl;
struct SurfaceImpl;
struct BufferImpl;
struct TextureImpl;
struct SamplerImpl;
struct BindGroupLayoutImpl;
struct BindGroupImpl;
struct PipelineImpl;
struct EncoderImpl;

struct Surface;

struct Adapter {
    std::shared_ptr<AdapterImpl> impl;

    AdapterInfo info() const;
    // Whether a queue of this adapter can present to the surface.
    bool can_present(const Surface& surface) const;
};

struct InstanceOptions {
    // Enables VK_LAYER_KHRONOS_validation and counts its errors. When unset, the environment
    // variable FOLVIN_GPU_VALIDATION=1 turns it on.
    bool validation = false;
    // Print validation messages to standard error.
    bool print_messages = true;
};

struct Instance {
    std::shared_ptr<InstanceImpl> impl;

    static std::expected<Instance, std::string> create(const InstanceOptions& options = {});

    std::vector<Adapter> enumerate_adapters() const;
    // Validation errors reported so far (0 when validation is off).
    uint32_t validation_errors() const;
    // The VkInstance as an opaque pointer, for a window layer that creates surfaces.
    void* native_handle() const;
    bool validation_enabled() const;
};

// Creates a VkSurfaceKHR for the instance (given as its native handle); returns it as a 64-bit
// value, or 0 on failure. Provided by the window layer (for example over SDL_Vulkan_CreateSurface).
using SurfaceFactory = std::function<uint64_t(void* vk_instance)>;

enum class PresentMode : uint8_t { AutoVsync, AutoNoVsync, Fifo, Mailbox, Immediate };

struct Surface {
    std::shared_ptr<SurfaceImpl> impl;

    static std::expected<Surface, std::string> create(const Instance& instance, const SurfaceFactory& factory);
    // The formats the surface supports with this adapter, in the order the driver lists them;
    // empty when the capabilities cannot be had.
    std::vector<TextureFormat> formats(const Adapter& adapter) const;
};

enum BufferUsage : uint32_t {
    BufferVertex = 1,
    BufferUniform = 2,
    BufferCopyDst = 4,
};

struct Buffer {
    std::shared_ptr<BufferImpl> impl;
    uint64_t size() const;
    explicit operator bool() const { return impl != nullptr; }
};

enum TextureUsage : uint32_t {
    TextureBinding = 1,
    TextureCopyDst = 2,
    TextureRenderAttachment = 4,
    TextureCopySrc = 8,
};

struct Texture {
    std::shared_ptr<TextureImpl> impl;
    uint32_t width() const;
    uint32_t height() const;
    TextureFormat format() const;
    explicit operator bool() const { return impl != nullptr; }
};

struct SamplerDesc {
    bool linear = false;  // magnification and minification filter; mipmaps always nearest
    float lod_min = 0.0f;
    float lod_max = 32.0f;
};

struct Sampler {
    std::shared_ptr<SamplerImpl> impl;
};

enum class LayoutKind : uint8_t {
    Uniform,  // binding 0: uniform buffer, vertex stage
    Texture,  // binding 0: 2D float texture, binding 1: sampler; fragment stage
};

struct BindGroupLayout {
    std::shared_ptr<BindGroupLayoutImpl> impl;
    LayoutKind kind() const;
};

struct BindGroup {
    std::shared_ptr<BindGroupImpl> impl;
    explicit operator bool() const { return impl != nullptr; }
};

struct PipelineDesc {
    std::string label;
    std::span<const uint32_t> vertex_spirv;
    std::span<const uint32_t> fragment_spirv;
    std::vector<BindGroupLayout> layouts;  // group 0, 1, ...
    uint32_t stride = 48;                  // bytes per instance
    std::vector<uint32_t> vec4_offsets;    // per-instance float4 attributes at locations 0, 1, ...
    TextureFormat color_format = TextureFormat::Rgba8Unorm;
};

struct Pipeline {
    std::shared_ptr<PipelineImpl> impl;
    explicit operator bool() const { return impl != nullptr; }
};

struct Limits {
    uint32_t max_texture_side = 8192;
};

struct Queue;

struct RenderPass {
    EncoderImpl* enc = nullptr;

    void set_pipeline(const Pipeline& p);
    void set_bind_group(uint32_t index, const BindGroup& g);
    void set_vertex_buffer(const Buffer& b);
    void set_scissor(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    void draw(uint32_t vertex_count, uint32_t first_instance, uint32_t instance_count);
    void end();
};

enum class LoadOp : uint8_t { Clear, Load };

struct CommandBuffer {
    std::shared_ptr<EncoderImpl> impl;
};

struct CommandEncoder {
    std::shared_ptr<EncoderImpl> impl;

    // One colour attachment; the viewport covers the whole target.
    RenderPass begin_render_pass(const std::string& label, const Texture& target, LoadOp load,
                                 std::array<float, 4> clear);
    CommandBuffer finish();
};

// A texture of the swapchain, to be presented after the frame's submission.
struct SurfaceTexture {
    Texture texture;
    uint32_t image_index = 0;
    bool suboptimal = false;
};

struct SurfaceConfiguration {
    TextureFormat format = TextureFormat::Bgra8Unorm;
    uint32_t width = 1;
    uint32_t height = 1;
    PresentMode present_mode = PresentMode::AutoVsync;
    uint32_t desired_maximum_frame_latency = 2;
};

enum class AcquireError : uint8_t { Timeout, Outdated, Lost, Other };

// Memory a device holds, in bytes.
struct MemoryStats {
    uint64_t staging = 0;  // staging chunks: pending, read by work in flight, or kept for reuse
    uint64_t staging_in_flight = 0;  // of which pending or read by submitted work not yet finished
    uint64_t large_staging = 0;      // of which chunks made for one upload larger than the standard chunk
    uint64_t device = 0;             // every allocation of device memory, staging included
};

// Asked before every allocation of device memory with its size and whether it is staging memory;
// answering false makes the allocation fail as the driver's out-of-memory would (tests use it).
using AllocationHook = std::function<bool(uint64_t size, bool staging)>;

struct DeviceLife;

struct Device {
    std::shared_ptr<DeviceImpl> impl;
    // Shared by the device's handles (Device and Queue copies). When the last of them goes, the
    // pending writes are submitted and every submission is waited for, so nothing the device keeps
    // for its work in flight holds it alive: it is released once its resources are.
    std::shared_ptr<DeviceLife> life;

    // Opens a device with one graphics queue on the adapter.
    static std::expected<Device, std::string> request(const Adapter& adapter);

    Limits limits() const;
    Queue queue() const;

    // A buffer or texture whose memory cannot be allocated is refused with an error; the
    // program goes on.
    std::expected<Buffer, std::string> create_buffer(const std::string& label, uint64_t size, uint32_t usage);
    // A texture larger than the device allows is refused with an error, never a device fault.
    std::expected<Texture, std::string> create_texture(const std::string& label, uint32_t width, uint32_t height,
                                                       TextureFormat format, uint32_t usage);
    Sampler create_sampler(const std::string& label, const SamplerDesc& desc);
    BindGroupLayout create_layout(const std::string& label, LayoutKind kind);
    BindGroup create_uniform_bind_group(const std::string& label, const BindGroupLayout& layout, const Buffer& buffer);
    BindGroup create_texture_bind_group(const std::string& label, const BindGroupLayout& layout,
                                        const Texture& texture, const Sampler& sampler);
    Pipeline create_pipeline(const PipelineDesc& desc);
    CommandEncoder create_command_encoder(const std::string& label);

    // Swapchain handling for a window surface. Gives the configuration the swapchain really has:
    // its extent is the surface's own where the window system fixes it. The error names the cause.
    std::expected<SurfaceConfiguration, std::string> configure_surface(Surface& surface,
                                                                       const SurfaceConfiguration& config);
    std::expected<SurfaceTexture, AcquireError> acquire(Surface& surface);
    // Presents after the last submission; false when the swapchain is out of date.
    bool present(Surface& surface, const SurfaceTexture& texture);

    // Offscreen read-back: copies the texture into host memory and waits for it; tightly packed
    // rows, top to bottom.
    std::vector<uint8_t> read_texture(const Texture& texture);

    // Releases finished submissions and what they kept alive; blocks until the GPU is idle.
    void wait_idle();

    // Gives back what finished submissions held, then reports the memory held.
    MemoryStats memory_stats();
    // Replaces the allocation hook (an empty one allocates as usual).
    void set_allocation_hook(AllocationHook hook);
};

struct Queue {
    std::shared_ptr<DeviceImpl> impl;
    std::shared_ptr<DeviceLife> life;

    // Both writes are false, with nothing written, when no staging memory can be had for them.
    bool write_buffer(const Buffer& buffer, uint64_t offset, std::span<const uint8_t> bytes);
    // Writes width × height texels at (x, y) of mip level 0; rows tightly packed.
    bool write_texture(const Texture& texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                       uint32_t bytes_per_texel, std::span<const uint8_t> bytes);
    // Submits the pending writes followed by the command buffers. When a surface texture is
    // given, the submission waits for its acquisition and signals its presentation.
    void submit(std::span<const CommandBuffer> buffers, const SurfaceTexture* surface_texture = nullptr,
                Surface* surface = nullptr);
    // Submits pending writes on their own.
    void flush();
};

}  // namespace folvin::render::gpu
