#pragma once
// Graphics adapter choice and the "gpu-warmup" thread.
//
// The warm-up thread reads the preferred adapter from config.ini, creates the GPU instance, lists
// the adapters for the Graphics setting, opens a device without a surface, builds the frame
// renderers on it with a first draw (a software device compiles a pipeline's shaders at its first
// draw) and hands the GpuContext and the renderers over a one-slot channel to the resume handler.
// `select_adapter` is the one choice rule; its pure core `choose_adapter` is table-tested.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/device.h"
#include "render/frame_submit.h"
#include "render/gpu/gpu.h"

namespace folvin::render {

// The environment variable that forces the adapter whose name contains its value.
inline constexpr const char* kAdapterEnvVar = "FOLVIN_ADAPTER";

struct GpuAdapterEntry {
    std::string name;
    uint8_t device_type = 0;  // 0 other, 1 integrated, 2 discrete, 3 virtual, 4 CPU
    bool operator==(const GpuAdapterEntry&) const = default;
};

// Lower is preferred: integrated 0, discrete 1, virtual 2, other 3, CPU 4.
uint8_t adapter_rank(uint8_t device_type);

// The Graphics setting's list in enumeration order, repeated names left out; CPU adapters only when
// there is no other adapter.
std::vector<GpuAdapterEntry> build_adapter_list(std::span<const gpu::AdapterInfo> adapters);

struct AdapterChoice {
    size_t index = 0;    // into the kept adapters
    const char* reason;  // "forced-env", "pref-named", "selected" or "software-fallback"
};

// The choice rule among the kept adapters: the first whose name contains the non-empty variable
// value, else the first containing the non-empty preferred name, else the lowest rank (stable).
std::optional<AdapterChoice> choose_adapter(std::span<const gpu::AdapterInfo> kept, std::string_view env_value,
                                            const std::optional<std::string>& preferred);

// The adapter switch's target in the adapter list, by the same rule.
std::optional<size_t> adapter_switch_target(std::span<const GpuAdapterEntry> list, std::string_view env_value,
                                            const std::optional<std::string>& preferred);

// "[gpu] <reason>: <name> | backend = Vulkan | type = <type> | driver = <driver> <info>"
std::string adapter_choice_line(std::string_view reason, const gpu::AdapterInfo& info);
void log_adapter_choice(std::string_view reason, const gpu::AdapterInfo& info);

// The label of a list entry: name + "  ·  " + kind ("集显"/"iGPU", "独显"/"dGPU", "虚拟"/"vGPU");
// adapters of type other (and CPU) show their name alone. `english` picks the language.
std::string adapter_entry_label(const GpuAdapterEntry& entry, bool english);

// Chooses an adapter of the instance (only those that can present to the surface when one is
// given); prints the info line, warns for a CPU adapter and sets the current adapter name.
std::optional<gpu::Adapter> select_adapter(const gpu::Instance& instance, const gpu::Surface* surface);

// Process-wide values.
std::optional<std::string> preferred_adapter_name();
void set_preferred_adapter_name(std::optional<std::string> name);
std::optional<std::string> current_adapter_name();
void set_current_adapter_name(std::optional<std::string> name);
// Empty until set; set once per process (a later set is discarded and answers false).
std::vector<GpuAdapterEntry> gpu_adapter_list();
bool set_gpu_adapter_list(std::vector<GpuAdapterEntry> list);

// The one-slot channel from the warm-up thread to the resume handler.
struct WarmupChannel {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<GpuContext> value;
    // The renderers built on the context's first device, for the format they name.
    std::optional<FrameRenderer> renderer;
    bool sent = false;
    bool receiver_gone = false;

    // False when the receiver is gone (the context is then dropped by the caller).
    bool send(GpuContext context, std::optional<FrameRenderer> renderer = std::nullopt);
    // Blocks until the warm-up has sent; none when it ended without sending.
    std::optional<GpuContext> receive();
    // The renderers sent beside the context, once; call after receive().
    std::optional<FrameRenderer> take_renderer();
    // Marks the receiver gone; a later send drops its context.
    void close();
    // Called when the sender ends without a result, so receive() does not wait forever.
    void sender_done();
};

struct WarmupOptions {
    gpu::InstanceOptions instance;
    // Build the frame renderers on the device and draw with them once before sending.
    bool warm_renderers = true;
};

// Body of the "gpu-warmup" thread: config.ini's gpu_adapter, instance, adapter list, a device
// without surface, the renderers' first draw, then the context over the channel. Never throws;
// always completes the channel.
void gpu_warmup_main(std::shared_ptr<WarmupChannel> channel, WarmupOptions options = {});

}  // namespace folvin::render
