/*
 * Picks the graphics adapter and runs the warm-up that prepares a GPU context ahead of the window.
 * The pure functions rank, list and choose among plain adapter descriptions; select_adapter feeds
 * them the real adapters, the environment variable and the preferred name, then records the winner
 * as the current name. gpu_warmup_main stores the configured preference and language first,
 * publishes the adapter list, and sends its context through WarmupChannel, whose mutex guards the
 * hand-over. The process-wide names and the list have a mutex each, and their getters return
 * copies.
 */
#include "render/adapter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <shared_mutex>

#include "platform/log.h"
#include "settings/config.h"
#include "settings/i18n.h"

namespace folvin::render {

namespace {

// Guards both names below. Getters take it shared and return copies, so no caller holds a
// reference into a string that a setter is replacing.
std::shared_mutex g_names_mutex;
std::optional<std::string> g_preferred;
std::optional<std::string> g_current;

// The language of the software-renderer warning at the warm-up's choice: config.ini's, which the
// interface takes once the window opens; -1 afterwards, when the interface language stands.
std::atomic<int> g_warmup_language{-1};

std::mutex g_list_mutex;
// No value means no list was set yet; a stored empty list counts as set, and set_gpu_adapter_list
// then refuses a second one.
std::optional<std::vector<GpuAdapterEntry>> g_list;

// Case-sensitive. An empty needle is found in every string, which is why the callers test for an
// empty value before searching.
bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::string env_adapter() {
    const char* v = std::getenv(kAdapterEnvVar);
    return v ? std::string(v) : std::string();
}

}  // namespace

uint8_t adapter_rank(uint8_t device_type) {
    switch (device_type) {
        case 1: return 0;  // integrated
        case 2: return 1;  // discrete
        case 3: return 2;  // virtual
        case 4: return 4;  // CPU
        default: return 3;  // other
    }
}

std::vector<GpuAdapterEntry> build_adapter_list(std::span<const gpu::AdapterInfo> adapters) {
    // Two passes, CPU adapters in the second, which runs only if the first found nothing. An
    // integrated A beside a CPU adapter L gives just A; L alone gives L.
    std::vector<GpuAdapterEntry> list;
    // CPU adapters are listed only when there is nothing else: the one adapter in use is then shown.
    for (const bool cpu : {false, true}) {
        for (const auto& a : adapters) {
            if ((a.device_type == gpu::DeviceType::Cpu) != cpu) continue;
            // Entries are told apart by name alone: of two adapters with the same name the first
            // enumerated stays, even if their types differ.
            if (std::any_of(list.begin(), list.end(), [&](const GpuAdapterEntry& e) { return e.name == a.name; }))
                continue;
            list.push_back({a.name, static_cast<uint8_t>(a.device_type)});
        }
        if (!list.empty()) break;
    }
    return list;
}

// A variable value or preferred name that matches nothing is no error: the choice falls through to
// the next rule. With no match, kept types discrete, integrated, CPU rank 1, 0, 4, so index 1 is
// returned as "selected".
std::optional<AdapterChoice> choose_adapter(std::span<const gpu::AdapterInfo> kept, std::string_view env_value,
                                            const std::optional<std::string>& preferred) {
    if (kept.empty()) return std::nullopt;
    if (!env_value.empty()) {
        for (size_t i = 0; i < kept.size(); ++i) {
            if (contains(kept[i].name, env_value)) return AdapterChoice{i, "forced-env"};
        }
    }
    if (preferred && !preferred->empty()) {
        for (size_t i = 0; i < kept.size(); ++i) {
            if (contains(kept[i].name, *preferred)) return AdapterChoice{i, "pref-named"};
        }
    }
    size_t best = 0;
    for (size_t i = 1; i < kept.size(); ++i) {
        // Strictly less, so among equal ranks the adapter enumerated first wins.
        if (adapter_rank(static_cast<uint8_t>(kept[i].device_type)) <
            adapter_rank(static_cast<uint8_t>(kept[best].device_type))) {
            best = i;
        }
    }
    // CPU has the highest rank, so it is best only when each kept adapter is a CPU one.
    const bool cpu = kept[best].device_type == gpu::DeviceType::Cpu;
    return AdapterChoice{best, cpu ? "software-fallback" : "selected"};
}

// Must stay in step with choose_adapter, or the switch would aim at another adapter than the one
// select_adapter takes from the same candidates. The index returned is into `list`, which leaves
// out repeated names and usually CPU adapters, so it is no index into the enumerated adapters.
std::optional<size_t> adapter_switch_target(std::span<const GpuAdapterEntry> list, std::string_view env_value,
                                            const std::optional<std::string>& preferred) {
    if (list.empty()) return std::nullopt;
    if (!env_value.empty()) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (contains(list[i].name, env_value)) return i;
        }
    }
    if (preferred && !preferred->empty()) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (contains(list[i].name, *preferred)) return i;
        }
    }
    size_t best = 0;
    for (size_t i = 1; i < list.size(); ++i) {
        if (adapter_rank(list[i].device_type) < adapter_rank(list[best].device_type)) best = i;
    }
    return best;
}

// The line carries its own line feed, because log_adapter_choice writes it with fputs, which adds
// none.
std::string adapter_choice_line(std::string_view reason, const gpu::AdapterInfo& info) {
    std::string line = "[gpu] ";
    line += reason;
    line += ": ";
    line += info.name;
    line += " | backend = " + info.backend;
    line += " | type = ";
    line += gpu::device_type_name(info.device_type);
    line += " | driver = " + info.driver + " " + info.driver_info + "\n";
    return line;
}

void log_adapter_choice(std::string_view reason, const gpu::AdapterInfo& info) {
    std::string line = adapter_choice_line(reason, info);
    std::fputs(line.c_str(), stderr);
}

std::string adapter_entry_label(const GpuAdapterEntry& entry, bool english) {
    const char* kind = nullptr;
    switch (entry.device_type) {
        case 1: kind = english ? "iGPU" : "集显"; break;
        case 2: kind = english ? "dGPU" : "独显"; break;
        case 3: kind = english ? "vGPU" : "虚拟"; break;
        default: break;
    }
    if (!kind) return entry.name;
    return entry.name + "  ·  " + kind;
}

std::optional<gpu::Adapter> select_adapter(const gpu::Instance& instance, const gpu::Surface* surface) {
    std::vector<gpu::Adapter> kept;
    for (auto& a : instance.enumerate_adapters()) {
        if (!surface || a.can_present(*surface)) kept.push_back(std::move(a));
    }
    if (kept.empty()) return std::nullopt;
    // Filled in the order of `kept`, so the index chosen from the descriptions also picks the
    // adapter itself at the end.
    std::vector<gpu::AdapterInfo> infos;
    for (const auto& a : kept) infos.push_back(a.info());
    auto choice = choose_adapter(infos, env_adapter(), preferred_adapter_name());
    if (!choice) return std::nullopt;
    const auto& info = infos[choice->index];
    // Read and cleared in one step: the first selection to get here after the warm-up stored a
    // language uses it, later ones read -1 and take the interface language.
    const int warmup = g_warmup_language.exchange(-1);
    const auto language = static_cast<std::uint8_t>(warmup >= 0 ? warmup : settings::LANGUAGE.load());
    // Only the ranked choice warns: an adapter forced by the variable or named by the user is
    // what was asked for, even a CPU one.
    if (std::string_view(choice->reason) == "software-fallback") {
        platform::log_message(platform::LogLevel::warn, "folvin::gpu",
                              std::string(settings::pick_text(
                                  language, "[gpu] 仅找到软件渲染设备（llvmpipe/CPU），UI 会很慢——请安装硬件 Vulkan 驱动",
                                  "[gpu] Only a software renderer (llvmpipe/CPU) was found; the interface will be slow. "
                                  "Install a hardware Vulkan driver.")));
    }
    log_adapter_choice(choice->reason, info);
    set_current_adapter_name(info.name);
    return kept[choice->index];
}

std::optional<std::string> preferred_adapter_name() {
    std::shared_lock lock(g_names_mutex);
    return g_preferred;
}

void set_preferred_adapter_name(std::optional<std::string> name) {
    std::unique_lock lock(g_names_mutex);
    g_preferred = std::move(name);
}

std::optional<std::string> current_adapter_name() {
    std::shared_lock lock(g_names_mutex);
    return g_current;
}

void set_current_adapter_name(std::optional<std::string> name) {
    std::unique_lock lock(g_names_mutex);
    g_current = std::move(name);
}

std::vector<GpuAdapterEntry> gpu_adapter_list() {
    std::lock_guard lock(g_list_mutex);
    return g_list ? *g_list : std::vector<GpuAdapterEntry>{};
}

bool set_gpu_adapter_list(std::vector<GpuAdapterEntry> list) {
    std::lock_guard lock(g_list_mutex);
    // The first list stays for the life of the process, so indices into it keep their meaning.
    if (g_list) return false;
    g_list = std::move(list);
    return true;
}

bool WarmupChannel::send(GpuContext context, std::optional<FrameRenderer> built) {
    std::lock_guard lock(mutex);
    // Set before the receiver check and under the lock, so a waiting receive() wakes whichever way
    // the send goes.
    sent = true;
    if (receiver_gone) {
        ready.notify_all();
        return false;
    }
    value = std::move(context);
    renderer = std::move(built);
    ready.notify_all();
    return true;
}

std::optional<GpuContext> WarmupChannel::receive() {
    std::unique_lock lock(mutex);
    // The predicate covers a send that came before the wait as well as spurious wake-ups. `sent`
    // is never cleared, so a second receive() returns at once with none.
    ready.wait(lock, [&] { return sent; });
    std::optional<GpuContext> out = std::move(value);
    // A moved-from optional still holds a value; without the reset a later call would hand out an
    // emptied context.
    value.reset();
    return out;
}

// Does not wait: called before the send it answers none, hence the order after receive().
std::optional<FrameRenderer> WarmupChannel::take_renderer() {
    std::lock_guard lock(mutex);
    std::optional<FrameRenderer> out = std::move(renderer);
    renderer.reset();
    return out;
}

void WarmupChannel::close() {
    // Declared before the lock, so they are destroyed after it is released: tearing down GPU
    // objects does not hold up a sender waiting for the mutex.
    std::optional<FrameRenderer> drop_renderer;
    std::optional<GpuContext> drop;
    std::lock_guard lock(mutex);
    receiver_gone = true;
    drop_renderer = std::move(renderer);
    renderer.reset();
    drop = std::move(value);
    value.reset();
}

// Leaves `value` as it is, so after a failed start receive() wakes to an empty slot and returns
// none.
void WarmupChannel::sender_done() {
    std::lock_guard lock(mutex);
    sent = true;
    ready.notify_all();
}

void gpu_warmup_main(std::shared_ptr<WarmupChannel> channel, WarmupOptions options) {
    settings::ParsedConfig config = settings::read_config();
    // The preference and the language are stored before a device is created, as select_adapter
    // reads both. Without a configured adapter the preferred name is left alone.
    if (config.gpu_adapter) set_preferred_adapter_name(std::move(config.gpu_adapter));
    g_warmup_language = config.language ? *config.language : settings::LANGUAGE.load();
    auto instance = gpu::Instance::create(options.instance);
    if (!instance) {
        platform::log_message(platform::LogLevel::warn, "folvin::gpu", "[gpu] " + instance.error());
        channel->sender_done();
        return;
    }
    std::vector<gpu::AdapterInfo> infos;
    for (const auto& a : instance->enumerate_adapters()) infos.push_back(a.info());
    // Built from the whole enumeration with no surface check, unlike the candidates in
    // select_adapter when it is given a surface.
    set_gpu_adapter_list(build_adapter_list(infos));
    GpuContext context{*instance, {}};
    create_gpu_device(context, nullptr);
    // The renderers for the format a window surface is given where it offers it (the resume handler
    // builds others when its surface takes another format or another device).
    std::optional<FrameRenderer> renderer;
    // Warming is optional: with no device, no target texture or a failed draw, `renderer` stays
    // empty and the context is still sent.
    if (options.warm_renderers && !context.devices.empty()) {
        GpuDevice& device = context.devices.front();
        FrameRenderer built;
        auto target = device.device.create_texture("warm-target", 8, 8, built.format, gpu::TextureRenderAttachment);
        if (target && warm_renderers(built, device, *target)) renderer = std::move(built);
    }
    channel->send(std::move(context), std::move(renderer));
}

}  // namespace folvin::render
