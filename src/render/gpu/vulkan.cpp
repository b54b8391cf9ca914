// Vulkan implementation of the thin GPU layer (see gpu.h).
//
// Sections: instance and debug messenger; adapters; device, submissions and deferred destruction;
// staging uploads; resources (buffers, textures, samplers, layouts, bind groups, pipelines);
// encoders and passes; surfaces and swapchains; read-back.
#include "render/gpu/gpu.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "platform/memory.h"

namespace folvin::render::gpu {

namespace {

// The last resort for Vulkan calls whose callers have no error path. A refused memory allocation
// or a failed swapchain creation does not come here; those are returned as errors.
[[noreturn]] void vk_fatal(const char* what, VkResult r) {
    std::fprintf(stderr, "[gpu] %s failed (VkResult %d)\n", what, static_cast<int>(r));
    std::abort();
}

// Anything other than VK_SUCCESS is fatal here, positive status codes included, so a call that may
// return VK_TIMEOUT or VK_SUBOPTIMAL_KHR must not go through it.
void check(VkResult r, const char* what) {
    if (r != VK_SUCCESS) vk_fatal(what, r);
}

// Undefined and Other both become VK_FORMAT_UNDEFINED, by which create_texture recognises a format
// it has to refuse.
VkFormat to_vk(TextureFormat f) {
    switch (f) {
        case TextureFormat::R8Unorm: return VK_FORMAT_R8_UNORM;
        case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
        case TextureFormat::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
        case TextureFormat::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
        case TextureFormat::Bgra8UnormSrgb: return VK_FORMAT_B8G8R8A8_SRGB;
        default: return VK_FORMAT_UNDEFINED;
    }
}

// Not an exact inverse of to_vk: a Vulkan format without a counterpart becomes Other, so it still
// keeps its place in the list that Surface::formats returns.
TextureFormat from_vk(VkFormat f) {
    switch (f) {
        case VK_FORMAT_R8_UNORM: return TextureFormat::R8Unorm;
        case VK_FORMAT_R8G8B8A8_UNORM: return TextureFormat::Rgba8Unorm;
        case VK_FORMAT_B8G8R8A8_UNORM: return TextureFormat::Bgra8Unorm;
        case VK_FORMAT_R8G8B8A8_SRGB: return TextureFormat::Rgba8UnormSrgb;
        case VK_FORMAT_B8G8R8A8_SRGB: return TextureFormat::Bgra8UnormSrgb;
        case VK_FORMAT_UNDEFINED: return TextureFormat::Undefined;
        default: return TextureFormat::Other;
    }
}

}  // namespace

const char* device_type_name(DeviceType t) {
    switch (t) {
        case DeviceType::IntegratedGpu: return "IntegratedGpu";
        case DeviceType::DiscreteGpu: return "DiscreteGpu";
        case DeviceType::VirtualGpu: return "VirtualGpu";
        case DeviceType::Cpu: return "Cpu";
        default: return "Other";
    }
}

uint32_t texel_size(TextureFormat f) {
    switch (f) {
        case TextureFormat::R8Unorm: return 1;
        case TextureFormat::Rgba8Unorm:
        case TextureFormat::Bgra8Unorm:
        case TextureFormat::Rgba8UnormSrgb:
        case TextureFormat::Bgra8UnormSrgb: return 4;
        // read_texture multiplies by this value, so a format without a known size reads back as an
        // empty vector.
        default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Instance

struct InstanceImpl {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    // Whether VK_EXT_debug_utils was enabled. Without it the function pointers below stay null,
    // and their users test for that.
    bool debug_utils = false;
    bool validation = false;
    bool print = true;
    // The version asked for at creation. Adapters and devices compare it with the version of the
    // physical device, since a newer core function needs both to support it.
    uint32_t api_version = VK_API_VERSION_1_0;
    // Atomic because the validation layer runs debug_callback on whichever thread made the
    // offending call.
    std::atomic<uint32_t> errors{0};
    PFN_vkSetDebugUtilsObjectNameEXT set_name = nullptr;
    PFN_vkCmdBeginDebugUtilsLabelEXT begin_label = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT end_label = nullptr;

    // Runs when the last adapter, device or surface sharing the instance has let go of it. The
    // messenger is a child of the instance and has to be destroyed first.
    ~InstanceImpl() {
        if (messenger != VK_NULL_HANDLE) {
            auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
            if (destroy) destroy(instance, messenger, nullptr);
        }
        if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
    }
};

namespace {

// Errors are counted even when printing is off; warnings are printed but not counted. Returning
// VK_FALSE lets the Vulkan call that raised the message go on.
VKAPI_ATTR VkBool32 VKAPI_CALL debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                              VkDebugUtilsMessageTypeFlagsEXT,
                                              const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    auto* inst = static_cast<InstanceImpl*>(user);
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        inst->errors.fetch_add(1);
        if (inst->print) std::fprintf(stderr, "[gpu] validation error: %s\n", data->pMessage);
    } else if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) && inst->print) {
        std::fprintf(stderr, "[gpu] validation warning: %s\n", data->pMessage);
    }
    return VK_FALSE;
}

bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

}  // namespace

// Collects what is installed, creates the instance, then loads the debug entry points. A missing
// extension is left out silently and a missing validation layer gives a message; the error value
// is reserved for a failed vkCreateInstance.
std::expected<Instance, std::string> Instance::create(const InstanceOptions& options) {
    auto impl = std::make_shared<InstanceImpl>();
    impl->print = options.print_messages;
    bool want_validation = options.validation;
    // The variable can switch validation on but not off: an option already set to true stays true
    // whatever it holds.
    if (const char* v = std::getenv("FOLVIN_GPU_VALIDATION"); v && std::strcmp(v, "1") == 0) want_validation = true;

    uint32_t loader_version = VK_API_VERSION_1_0;
    // A Vulkan 1.0 loader lacks this function, so it is looked up at run time, and the version
    // stays at 1.0 when it is not found.
    auto enum_version = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
        vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"));
    if (enum_version) enum_version(&loader_version);
    // Caps the request at 1.3, where dynamic rendering is core: a 1.4 loader is asked for 1.3, a
    // 1.1 loader for 1.1.
    impl->api_version = loader_version >= VK_API_VERSION_1_3 ? VK_API_VERSION_1_3 : loader_version;

    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> exts(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, exts.data());
    std::vector<const char*> enabled;
    // Takes whichever window-system extensions are installed, so the instance can also be created
    // on a machine that has none of them and draws offscreen.
    for (const char* name : {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_xcb_surface",
                             "VK_KHR_wayland_surface", "VK_KHR_get_surface_capabilities2"}) {
        if (has_extension(exts, name)) enabled.push_back(name);
    }
    if (has_extension(exts, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
        enabled.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        impl->debug_utils = true;
    }

    std::vector<const char*> layers;
    if (want_validation) {
        uint32_t lc = 0;
        vkEnumerateInstanceLayerProperties(&lc, nullptr);
        std::vector<VkLayerProperties> props(lc);
        vkEnumerateInstanceLayerProperties(&lc, props.data());
        bool found = std::any_of(props.begin(), props.end(), [](const VkLayerProperties& p) {
            return std::strcmp(p.layerName, "VK_LAYER_KHRONOS_validation") == 0;
        });
        if (found) {
            layers.push_back("VK_LAYER_KHRONOS_validation");
            impl->validation = true;
        } else {
            std::fprintf(stderr, "[gpu] validation layer requested but not installed\n");
        }
    }

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "folvin";
    app.applicationVersion = 1;
    app.pEngineName = "folvin";
    app.apiVersion = impl->api_version;

    VkDebugUtilsMessengerCreateInfoEXT dbg{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    dbg.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    dbg.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                      VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    dbg.pfnUserCallback = debug_callback;
    // The messenger keeps this raw pointer. It stays valid because the messenger is destroyed in
    // ~InstanceImpl, before the object's memory goes.
    dbg.pUserData = impl.get();

    VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
    ci.ppEnabledExtensionNames = enabled.data();
    ci.enabledLayerCount = static_cast<uint32_t>(layers.size());
    ci.ppEnabledLayerNames = layers.data();
    // Chaining the description here makes messages raised inside vkCreateInstance and
    // vkDestroyInstance reach the callback; the messenger created further down does not cover
    // those two calls.
    if (impl->debug_utils && impl->validation) ci.pNext = &dbg;

    VkResult r = vkCreateInstance(&ci, nullptr, &impl->instance);
    if (r != VK_SUCCESS) return std::unexpected("vkCreateInstance failed (" + std::to_string(r) + ")");

    if (impl->debug_utils) {
        impl->set_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
            vkGetInstanceProcAddr(impl->instance, "vkSetDebugUtilsObjectNameEXT"));
        impl->begin_label = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(impl->instance, "vkCmdBeginDebugUtilsLabelEXT"));
        impl->end_label = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(impl->instance, "vkCmdEndDebugUtilsLabelEXT"));
        if (impl->validation) {
            auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(impl->instance, "vkCreateDebugUtilsMessengerEXT"));
            // If the entry point is missing, messenger stays null and the destructor skips it.
            if (create) create(impl->instance, &dbg, nullptr, &impl->messenger);
        }
    }
    return Instance{std::move(impl)};
}

uint32_t Instance::validation_errors() const { return impl ? impl->errors.load() : 0; }
void* Instance::native_handle() const { return impl ? static_cast<void*>(impl->instance) : nullptr; }
bool Instance::validation_enabled() const { return impl && impl->validation; }

// ---------------------------------------------------------------------------------------------
// Adapters

struct AdapterImpl {
    std::shared_ptr<InstanceImpl> inst;
    VkPhysicalDevice pd = VK_NULL_HANDLE;
    // The first queue family with graphics support. can_present asks about this family and
    // Device::request opens its queue from it, so the two agree.
    uint32_t family = 0;
    AdapterInfo info;
    // The version of the physical device itself, which may be higher or lower than the instance's.
    uint32_t api_version = 0;
};

// Lists the physical devices in the driver's order, leaving out those without a graphics queue
// family. Each adapter shares ownership of the instance, so its VkPhysicalDevice stays valid for
// as long as the adapter is held.
std::vector<Adapter> Instance::enumerate_adapters() const {
    std::vector<Adapter> out;
    if (!impl) return out;
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(impl->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> pds(count);
    vkEnumeratePhysicalDevices(impl->instance, &count, pds.data());
    for (VkPhysicalDevice pd : pds) {
        uint32_t qc = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(pd, &qc, nullptr);
        std::vector<VkQueueFamilyProperties> qfs(qc);
        vkGetPhysicalDeviceQueueFamilyProperties(pd, &qc, qfs.data());
        std::optional<uint32_t> family;
        for (uint32_t i = 0; i < qc; ++i) {
            if (qfs[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
                family = i;
                break;
            }
        }
        if (!family) continue;
        auto a = std::make_shared<AdapterImpl>();
        a->inst = impl;
        a->pd = pd;
        a->family = *family;
        VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
        VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        VkPhysicalDeviceProperties basic{};
        // The basic query exists since 1.0 and supplies the version that decides whether the
        // extended one below may be used.
        vkGetPhysicalDeviceProperties(pd, &basic);
        a->api_version = basic.apiVersion;
        // The driver properties are core from 1.2, and both the instance and the device must reach
        // that version. Otherwise driver and driver_info stay empty.
        if (impl->api_version >= VK_API_VERSION_1_2 && basic.apiVersion >= VK_API_VERSION_1_2) {
            props.pNext = &driver;
            vkGetPhysicalDeviceProperties2(pd, &props);
            a->info.driver = driver.driverName;
            a->info.driver_info = driver.driverInfo;
        }
        a->info.name = basic.deviceName;
        switch (basic.deviceType) {
            case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: a->info.device_type = DeviceType::IntegratedGpu; break;
            case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: a->info.device_type = DeviceType::DiscreteGpu; break;
            case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: a->info.device_type = DeviceType::VirtualGpu; break;
            case VK_PHYSICAL_DEVICE_TYPE_CPU: a->info.device_type = DeviceType::Cpu; break;
            default: a->info.device_type = DeviceType::Other; break;
        }
        out.push_back(Adapter{std::move(a)});
    }
    return out;
}

AdapterInfo Adapter::info() const { return impl ? impl->info : AdapterInfo{}; }

// ---------------------------------------------------------------------------------------------
// Device

namespace {

// A mapped, host-visible buffer that queue writes pass through. It moves from the pending list to
// a submission and from there to the free list or to destruction. The struct is copied by value
// and owns nothing by itself, so a chunk must be in one list at a time or it would be destroyed
// twice.
struct StagingChunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // Bytes really allocated, which the driver's requirements can make larger than size.
    // free_memory has to be given this figure to keep device_bytes right.
    uint64_t memory_size = 0;
    uint8_t* mapped = nullptr;
    uint64_t size = 0;
    // End of the last write in the chunk; stage() rounds it up to find the place of the next one.
    uint64_t used = 0;
};

// One vkQueueSubmit together with what must outlive it on the GPU. retire_front waits for the
// fence and only then gives back the command buffers, the chunks and the references, and runs the
// deletions.
struct Submission {
    VkFence fence = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> cbs;
    std::vector<StagingChunk> chunks;
    // Resources the commands use, with their types erased. Dropping the last reference runs the
    // resource's destructor, which calls defer() in turn.
    std::vector<std::shared_ptr<void>> keep;
    // Destruction queued by defer() while this was the newest submission.
    std::vector<std::function<void()>> deletions;
};

// submit() waits for the oldest submission once more than this many are unfinished, which limits
// how far the CPU runs ahead and how much memory waits for the GPU.
constexpr size_t kFramesInFlight = 2;
// Staging memory comes in chunks of this size; a larger upload gets a chunk of its own, which is
// freed as soon as the submission that read it has finished. Of the standard chunks, a few are
// kept for reuse and the rest freed the same way.
constexpr uint64_t kStagingChunk = 4ull << 20;
// Four chunks of 4 MiB, so up to 16 MiB of staging memory stays ready between frames.
constexpr size_t kKeptStagingChunks = 4;
// Blocks are 32 MiB. suballocate() gives a resource above a quarter of that, 8 MiB, memory of its
// own.
constexpr uint64_t kMemoryBlock = 32ull << 20;

// Device memory for buffers and textures comes from shared blocks (drivers limit the number of
// allocations, and allocating is slow); large resources get memory of their own.
struct MemoryBlock {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint32_t type = 0;
    // Keeping the two apart means that neighbours in a block need not be spaced by the device's
    // bufferImageGranularity.
    bool images = false;                // buffers and images never share a block
    uint64_t size = 0;
    std::map<uint64_t, uint64_t> free;  // offset -> size, coalesced
};

// The memory range a resource is bound to. It has to go back through DeviceImpl::release, which
// decides by `block` whether to return a range or to free the memory itself.
struct Allocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t offset = 0;
    uint64_t size = 0;
    // This raw pointer holds because the blocks are owned through unique_ptrs, which do not move
    // them when the vector grows, and a block is erased only when its whole range is free.
    MemoryBlock* block = nullptr;  // none: dedicated
};

}  // namespace

// The state behind the Device and Queue handles: memory blocks, staging chunks, pending writes and
// submissions. Resources hold a shared_ptr to it and so cannot outlive it. Nothing in it takes a
// lock, so calls that touch one device must not run at the same time.
struct DeviceImpl {
    std::shared_ptr<AdapterImpl> adapter;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties mem{};
    Limits limits;
    // Loaded by hand because the core and the extension function have different names.
    // Device::request fills both pointers or refuses the device, so passes call them without a
    // test.
    PFN_vkCmdBeginRendering begin_rendering = nullptr;
    PFN_vkCmdEndRendering end_rendering = nullptr;
    bool swapchain_ext = false;

    // Pending queue writes, submitted ahead of the next submission.
    VkCommandBuffer upload_cb = VK_NULL_HANDLE;
    // Chunks the upload command buffer copies from; the next submission takes them over.
    std::vector<StagingChunk> pending_chunks;
    // References to what the recorded writes touch, so a buffer or texture dropped by its owner
    // before the next submission is not destroyed under the copy.
    std::vector<std::shared_ptr<void>> pending_keep;

    // Mapped chunks that no GPU work reads any more, waiting for stage() to use them again.
    std::vector<StagingChunk> free_chunks;
    // Fences that have already signalled; take_fence resets one before handing it out.
    std::vector<VkFence> free_fences;
    // Oldest first. There is one queue and retiring goes from the front, so when a submission is
    // retired the ones before it are already gone.
    std::deque<Submission> submissions;
    std::vector<std::unique_ptr<MemoryBlock>> blocks;

    // Bytes of staging chunks alive (pending, in flight or kept), and of device memory allocated.
    uint64_t staging_bytes = 0;
    uint64_t device_bytes = 0;
    AllocationHook allocation_hook;

    // The order matters. Retiring the submissions runs their deletions, which return ranges to the
    // blocks and chunks to the free list, so chunks, fences and blocks are freed after that loop,
    // and the pool and the device come last.
    ~DeviceImpl() {
        if (device == VK_NULL_HANDLE) return;
        vkDeviceWaitIdle(device);
        // Writes still recorded at this point are dropped, not submitted. ~DeviceLife has normally
        // sent them off before, when the last handle went.
        if (upload_cb != VK_NULL_HANDLE) {
            vkEndCommandBuffer(upload_cb);
            vkFreeCommandBuffers(device, pool, 1, &upload_cb);
        }
        // Put with the free chunks so that one loop below destroys them together.
        for (auto& c : pending_chunks) free_chunks.push_back(c);
        pending_chunks.clear();
        pending_keep.clear();
        while (!submissions.empty()) retire_front();
        for (auto& c : free_chunks) destroy_chunk(c);
        for (VkFence f : free_fences) vkDestroyFence(device, f, nullptr);
        for (auto& b : blocks) vkFreeMemory(device, b->memory, nullptr);
        vkDestroyCommandPool(device, pool, nullptr);
        vkDestroyDevice(device, nullptr);
    }

    // Does nothing without the debug extension or with an empty label, so callers can name their
    // objects unconditionally.
    void name(VkObjectType type, uint64_t handle, const std::string& label) {
        if (!adapter->inst->set_name || label.empty()) return;
        VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
        info.objectType = type;
        info.objectHandle = handle;
        info.pObjectName = label.c_str();
        adapter->inst->set_name(device, &info);
    }

    // `bits` is a mask over the type indices: 0b0110 allows types 1 and 2. The first allowed type
    // with the wanted properties wins, otherwise the first allowed one, so `want` is a preference
    // and not a guarantee.
    std::optional<uint32_t> memory_type(uint32_t bits, VkMemoryPropertyFlags want) const {
        for (uint32_t i = 0; i < mem.memoryTypeCount; ++i) {
            if ((bits & (1u << i)) && (mem.memoryTypes[i].propertyFlags & want) == want) return i;
        }
        for (uint32_t i = 0; i < mem.memoryTypeCount; ++i) {
            if (bits & (1u << i)) return i;
        }
        return std::nullopt;
    }

    // One vkAllocateMemory; none when the driver (or the allocation hook) refuses it.
    std::optional<VkDeviceMemory> allocate_memory(uint64_t size, uint32_t type, bool staging) {
        // Stands as the result when the hook answers false, so a refusal by the hook and one by
        // the driver take the same path and print the same message.
        VkResult r = VK_ERROR_OUT_OF_DEVICE_MEMORY;
        VkDeviceMemory m = VK_NULL_HANDLE;
        if (!allocation_hook || allocation_hook(size, staging)) {
            VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
            ai.allocationSize = size;
            ai.memoryTypeIndex = type;
            r = vkAllocateMemory(device, &ai, nullptr, &m);
        }
        if (r != VK_SUCCESS) {
            std::fprintf(stderr, "[gpu] %s memory of %llu bytes could not be allocated (VkResult %d)\n",
                         staging ? "staging" : "device", static_cast<unsigned long long>(size), static_cast<int>(r));
            return std::nullopt;
        }
        // Counted on success alone; free_memory takes the same size off again.
        device_bytes += size;
        return m;
    }

    void free_memory(VkDeviceMemory m, uint64_t size) {
        vkFreeMemory(device, m, nullptr);
        // The minimum keeps the unsigned counter from wrapping should the sizes ever disagree.
        device_bytes -= std::min(device_bytes, size);
    }

    // Memory for a buffer or an image: a range of a shared block, or memory of its own for a large
    // resource (and when no new block can be had). None when the memory cannot be allocated.
    std::optional<Allocation> suballocate(VkMemoryRequirements req, VkMemoryPropertyFlags want, bool image) {
        // Looks for room in the blocks of the right type, then tries a new block, then memory for
        // this resource alone.
        const auto type = memory_type(req.memoryTypeBits, want);
        if (!type) {
            std::fprintf(stderr, "[gpu] no memory type fits the resource\n");
            return std::nullopt;
        }
        // A zero alignment would make the rounding below divide by zero.
        const uint64_t align = std::max<uint64_t>(req.alignment, 1);
        auto dedicated = [&]() -> std::optional<Allocation> {
            auto m = allocate_memory(req.size, *type, false);
            if (!m) return std::nullopt;
            return Allocation{*m, 0, req.size, nullptr};
        };
        if (req.size > kMemoryBlock / 4) return dedicated();
        auto try_block = [&](MemoryBlock& b) -> std::optional<Allocation> {
            // First fit over the free ranges. For a free range at 100 of 1000 bytes, an alignment
            // of 64 and a request of 256, start is 128; 28 bytes in front and 716 behind stay
            // free.
            for (auto it = b.free.begin(); it != b.free.end(); ++it) {
                const uint64_t start = (it->first + align - 1) / align * align;
                const uint64_t end = it->first + it->second;
                if (start + req.size > end) continue;
                const uint64_t before = start - it->first;
                const uint64_t after = end - (start + req.size);
                // Has to be erased before the remainders go in: the one in front has the same
                // offset as the old range, and emplace does not replace an existing key.
                b.free.erase(it);
                if (before) b.free.emplace(start - before, before);
                if (after) b.free.emplace(start + req.size, after);
                return Allocation{b.memory, start, req.size, &b};
            }
            return std::nullopt;
        };
        for (auto& b : blocks) {
            // Skips blocks of another memory type, which the resource may not be allowed to use,
            // and blocks that hold the other kind of resource.
            if (b->type != *type || b->images != image) continue;
            if (auto a = try_block(*b)) return *a;
        }
        auto m = allocate_memory(kMemoryBlock, *type, false);
        // The driver may refuse 32 MiB and still have room for the resource's own size, so that is
        // tried last.
        if (!m) return dedicated();
        auto b = std::make_unique<MemoryBlock>();
        b->memory = *m;
        b->type = *type;
        b->images = image;
        b->size = kMemoryBlock;
        b->free.emplace(0, kMemoryBlock);
        blocks.push_back(std::move(b));
        // This cannot come back empty: the request is at most 8 MiB, the block is wholly free, and
        // offset 0 meets any alignment.
        return *try_block(*blocks.back());
    }

    // Returns a range to its block and joins it with free neighbours, so no two free ranges touch:
    // giving back 100..200 between free 0..100 and 200..300 leaves one range of 300 bytes at 0.
    // The GPU must be done with the memory, which is why resources call this from defer().
    void release(const Allocation& a) {
        if (!a.block) {
            free_memory(a.memory, a.size);
            return;
        }
        auto& free = a.block->free;
        auto it = free.emplace(a.offset, a.size).first;
        // The neighbour behind is taken in first, so the one in front then absorbs the enlarged
        // range in a single step.
        if (auto next = std::next(it); next != free.end() && it->first + it->second == next->first) {
            it->second += next->second;
            free.erase(next);
        }
        if (it != free.begin()) {
            auto prev = std::prev(it);
            if (prev->first + prev->second == it->first) {
                prev->second += it->second;
                free.erase(it);
            }
        }
        // The block may be destroyed in this call, so neither a.block nor the map reference may be
        // used after it.
        release_if_empty(a.block);
    }

    // An emptied block goes back to the driver unless it is the only block of its kind.
    void release_if_empty(MemoryBlock* block) {
        // Since free ranges are joined, a wholly free block shows as exactly one range of its full
        // size.
        if (block->free.size() != 1 || block->free.begin()->second != block->size) return;
        const auto same_kind = std::count_if(blocks.begin(), blocks.end(), [&](const auto& b) {
            return b->type == block->type && b->images == block->images;
        });
        // Keeping the last block of a kind spares a fresh 32 MiB allocation when a lone resource
        // is destroyed and created again.
        if (same_kind < 2) return;
        auto it = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.get() == block; });
        free_memory(block->memory, block->size);
        blocks.erase(it);
    }

    // Creates, binds and maps one staging buffer. When a step fails, the earlier ones are undone,
    // so the caller can free memory and try again. The mapping stays in place until destroy_chunk.
    std::optional<StagingChunk> make_chunk(uint64_t size) {
        StagingChunk c;
        c.size = size;
        VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        bi.size = size;
        // Usable as a copy destination too, because read_texture copies an image into such a
        // chunk.
        bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        if (vkCreateBuffer(device, &bi, nullptr, &c.buffer) != VK_SUCCESS) return std::nullopt;
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device, c.buffer, &req);
        // Coherent memory is asked for because neither stage() nor read_texture flushes or
        // invalidates the mapping.
        const auto type =
            memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        std::optional<VkDeviceMemory> m;
        if (type) m = allocate_memory(req.size, *type, true);
        void* p = nullptr;
        if (!m || vkBindBufferMemory(device, c.buffer, *m, 0) != VK_SUCCESS ||
            vkMapMemory(device, *m, 0, VK_WHOLE_SIZE, 0, &p) != VK_SUCCESS) {
            if (m) free_memory(*m, req.size);
            vkDestroyBuffer(device, c.buffer, nullptr);
            return std::nullopt;
        }
        c.memory = *m;
        c.memory_size = req.size;
        c.mapped = static_cast<uint8_t*>(p);
        // staging_bytes counts the usable size while device_bytes counts the allocation, so the
        // two can differ slightly for the same chunk.
        staging_bytes += c.size;
        return c;
    }

    // The GPU must have finished with the chunk. Its bytes leave both counters, but the entry in
    // the list that held it is the caller's to remove.
    void destroy_chunk(StagingChunk& c) {
        vkUnmapMemory(device, c.memory);
        vkDestroyBuffer(device, c.buffer, nullptr);
        free_memory(c.memory, c.memory_size);
        staging_bytes -= std::min(staging_bytes, c.size);
    }

    // A chunk whose submission has finished: a standard one is kept for reuse while fewer than
    // kKeptStagingChunks are kept; any other goes back to the driver.
    void recycle_chunk(StagingChunk& c) {
        if (c.size == kStagingChunk && free_chunks.size() < kKeptStagingChunks) {
            free_chunks.push_back(c);
        } else {
            destroy_chunk(c);
        }
    }

    // Room for the bytes in the staging memory of the pending submission; none when no staging
    // memory can be had, even after the finished submissions have given theirs back.
    std::optional<std::pair<VkBuffer, uint64_t>> stage(std::span<const uint8_t> bytes) {
        const uint64_t size = bytes.size();
        // Writes start at multiples of 16, which meets the offset rules for copying the layer's
        // 1-byte and 4-byte texels: after 20 used bytes the next write begins at 32.
        auto fits = [&](const StagingChunk& c) { return ((c.used + 15) & ~15ull) + size <= c.size; };
        // Looks at the newest pending chunk alone, so room left in an earlier one stays unused
        // until that chunk is recycled.
        if (pending_chunks.empty() || !fits(pending_chunks.back())) {
            auto it = std::find_if(free_chunks.begin(), free_chunks.end(),
                                   [&](const StagingChunk& c) { return c.size >= size; });
            if (it != free_chunks.end()) {
                StagingChunk c = *it;
                free_chunks.erase(it);
                // A recycled chunk still carries the fill mark of its last use.
                c.used = 0;
                pending_chunks.push_back(c);
            } else {
                // An upload of 100 bytes still gets a standard 4 MiB chunk, while one of 5 MiB
                // gets a chunk of 5 MiB.
                const uint64_t want = std::max<uint64_t>(kStagingChunk, (size + 15) & ~15ull);
                auto c = make_chunk(want);
                if (!c) {
                    // Memory held by work in flight comes back once it finishes.
                    while (!submissions.empty()) retire_front();
                    // Retiring has just put standard chunks back on this list. They are destroyed
                    // too, so that the driver can use their memory for the new chunk.
                    for (auto& f : free_chunks) destroy_chunk(f);
                    free_chunks.clear();
                    c = make_chunk(want);
                }
                if (!c) return std::nullopt;
                // A chunk of its own is new memory written whole at once: mapping its pages in one
                // call costs a fraction of taking a page fault on each.
                if (want > kStagingChunk) platform::populate_for_writing(c->mapped, size);
                pending_chunks.push_back(*c);
            }
        }
        StagingChunk& c = pending_chunks.back();
        uint64_t off = (c.used + 15) & ~15ull;
        // An empty span may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (size) std::memcpy(c.mapped + off, bytes.data(), size);
        c.used = off + size;
        return std::pair{c.buffer, off};
    }

    // Returns a primary command buffer that is already recording. It serves a single submission,
    // and retire_front frees it instead of resetting it for reuse.
    VkCommandBuffer new_cb() {
        VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        ai.commandPool = pool;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 1;
        VkCommandBuffer cb = VK_NULL_HANDLE;
        check(vkAllocateCommandBuffers(device, &ai, &cb), "vkAllocateCommandBuffers");
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        check(vkBeginCommandBuffer(cb, &bi), "vkBeginCommandBuffer");
        return cb;
    }

    // Lets later commands on the queue start only after earlier ones have finished, with their
    // memory made visible. It is wider than a precise barrier, but needs no knowledge of what the
    // uploads touch.
    static void full_barrier(VkCommandBuffer cb) {
        VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        mb.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0,
                             nullptr, 0, nullptr);
    }

    // The command buffer of the pending queue writes; it starts by waiting for every earlier
    // submission, so nothing a frame in flight reads is overwritten under it.
    VkCommandBuffer uploads() {
        // Created by the first write after a submission, so a null upload_cb tells flush() and
        // wait_idle() that there is nothing to send.
        if (upload_cb == VK_NULL_HANDLE) {
            upload_cb = new_cb();
            full_barrier(upload_cb);
        }
        return upload_cb;
    }

    VkFence take_fence() {
        if (!free_fences.empty()) {
            VkFence f = free_fences.back();
            free_fences.pop_back();
            // A fence in the free list is still signalled from its last use; submitted like that,
            // it would report the new work as finished at once.
            vkResetFences(device, 1, &f);
            return f;
        }
        VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        VkFence f = VK_NULL_HANDLE;
        check(vkCreateFence(device, &fi, nullptr, &f), "vkCreateFence");
        return f;
    }

    // Blocks until the oldest submission has finished, then releases what it held. It is taken off
    // the deque first, because dropping `keep` can run resource destructors whose defer() looks at
    // the deque: with nothing left there they delete at once, otherwise they attach to the newest
    // submission.
    void retire_front() {
        Submission s = std::move(submissions.front());
        submissions.pop_front();
        vkWaitForFences(device, 1, &s.fence, VK_TRUE, UINT64_MAX);
        free_fences.push_back(s.fence);
        if (!s.cbs.empty()) vkFreeCommandBuffers(device, pool, static_cast<uint32_t>(s.cbs.size()), s.cbs.data());
        // The chunks return to the free list while there is room for them there, and to the driver
        // otherwise.
        for (auto& c : s.chunks) recycle_chunk(c);
        s.keep.clear();
        // These objects lost their owners while this submission was the newest, so later
        // submissions do not use them.
        for (auto& d : s.deletions) d();
    }

    // Does not block. It stops at the first unfinished submission, even if a later fence has
    // already signalled.
    void poll() {
        while (!submissions.empty() && vkGetFenceStatus(device, submissions.front().fence) == VK_SUCCESS) retire_front();
    }

    // Runs `fn` once no submitted work can still use the object it releases.
    void defer(std::function<void()> fn) {
        // The newest submission is the last that can use the object, and with one queue retired in
        // order its fence covers the older ones. Recorded but unsubmitted work holds its own
        // reference, so the destructor that calls this has not run yet in that case.
        if (submissions.empty()) {
            fn();
        } else {
            submissions.back().deletions.push_back(std::move(fn));
        }
    }

    // Sends the pending uploads followed by `cbs` as one batch and takes over what has to live
    // until its fence signals. Either semaphore may be null, as for offscreen work. It ends by
    // retiring finished submissions, and may block there when too many are in flight.
    void submit(std::vector<VkCommandBuffer> cbs, std::vector<std::shared_ptr<void>> keep, VkSemaphore wait,
                VkSemaphore signal) {
        Submission s;
        if (upload_cb != VK_NULL_HANDLE) {
            // Makes the uploaded bytes visible to the command buffers that follow in this batch.
            full_barrier(upload_cb);
            check(vkEndCommandBuffer(upload_cb), "vkEndCommandBuffer(uploads)");
            s.cbs.push_back(upload_cb);
            // Reset so that the next write opens a new command buffer, with its own barrier
            // against this submission.
            upload_cb = VK_NULL_HANDLE;
        }
        for (VkCommandBuffer cb : cbs) s.cbs.push_back(cb);
        s.chunks = std::move(pending_chunks);
        // After the move the vector is valid but its contents are unspecified, so it is emptied
        // explicitly.
        pending_chunks.clear();
        s.keep = std::move(pending_keep);
        pending_keep.clear();
        for (auto& k : keep) s.keep.push_back(std::move(k));
        s.fence = take_fence();
        // Commands before colour output, uploads among them, need not wait for the window system
        // to hand over the image. The image's layout change does wait, since its barrier covers
        // all stages.
        VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = static_cast<uint32_t>(s.cbs.size());
        si.pCommandBuffers = s.cbs.data();
        if (wait != VK_NULL_HANDLE) {
            si.waitSemaphoreCount = 1;
            si.pWaitSemaphores = &wait;
            si.pWaitDstStageMask = &stage;
        }
        if (signal != VK_NULL_HANDLE) {
            si.signalSemaphoreCount = 1;
            si.pSignalSemaphores = &signal;
        }
        check(vkQueueSubmit(queue, 1, &si, s.fence), "vkQueueSubmit");
        // Enters the deque only after the submit has succeeded: retire_front waits on the fence
        // without a time limit, and a fence never submitted would not signal.
        submissions.push_back(std::move(s));
        poll();
        while (submissions.size() > kFramesInFlight) retire_front();
    }

    // Sends pending writes first, so that their staging memory and references are given back as
    // well.
    void wait_idle() {
        if (upload_cb != VK_NULL_HANDLE) submit({}, {}, VK_NULL_HANDLE, VK_NULL_HANDLE);
        while (!submissions.empty()) retire_front();
    }
};

// The submissions and pending writes of a device keep the resources they use, and every resource
// keeps its device; waiting for all of them when the last handle goes breaks that cycle.
struct DeviceLife {
    // A strong reference, so the device still exists while the destructor waits for it.
    std::shared_ptr<DeviceImpl> impl;
    explicit DeviceLife(std::shared_ptr<DeviceImpl> i) : impl(std::move(i)) {}
    ~DeviceLife();
};

// Opens the device with the adapter's graphics queue and with dynamic rendering, which the passes
// use in place of render pass objects. On an early return ~DeviceImpl cleans up what exists: it
// stops at once without a VkDevice, and a null command pool is allowed.
std::expected<Device, std::string> Device::request(const Adapter& adapter) {
    if (!adapter.impl) return std::unexpected("no adapter");
    auto impl = std::make_shared<DeviceImpl>();
    impl->adapter = adapter.impl;
    VkPhysicalDevice pd = adapter.impl->pd;

    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(pd, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> exts(count);
    vkEnumerateDeviceExtensionProperties(pd, nullptr, &count, exts.data());
    std::vector<const char*> enabled;
    // Optional: without it the device still draws offscreen, and configure_surface reports the
    // lack.
    if (has_extension(exts, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
        enabled.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        impl->swapchain_ext = true;
    }
    // Dynamic rendering is core in 1.3, but both sides must reach that version: a 1.2 instance
    // takes the extension path even on a 1.3 device.
    const bool core13 = adapter.impl->inst->api_version >= VK_API_VERSION_1_3 &&
                        adapter.impl->api_version >= VK_API_VERSION_1_3;
    VkPhysicalDeviceDynamicRenderingFeatures dyn{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
    dyn.dynamicRendering = VK_TRUE;
    if (!core13) {
        if (!has_extension(exts, VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME)) {
            return std::unexpected("adapter lacks dynamic rendering");
        }
        enabled.push_back(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME);
        // VK_KHR_dynamic_rendering builds on this extension and the three after it, so they are
        // enabled with it, and the error names the one that is absent.
        if (!has_extension(exts, "VK_KHR_depth_stencil_resolve")) return std::unexpected("adapter lacks depth_stencil_resolve");
        enabled.push_back("VK_KHR_depth_stencil_resolve");
        if (!has_extension(exts, "VK_KHR_create_renderpass2")) return std::unexpected("adapter lacks create_renderpass2");
        enabled.push_back("VK_KHR_create_renderpass2");
        if (!has_extension(exts, "VK_KHR_multiview")) return std::unexpected("adapter lacks multiview");
        enabled.push_back("VK_KHR_multiview");
        if (!has_extension(exts, "VK_KHR_maintenance2")) return std::unexpected("adapter lacks maintenance2");
        enabled.push_back("VK_KHR_maintenance2");
    }

    float prio = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = adapter.impl->family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &prio;
    VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    // Chained on both paths, since the feature has to be switched on even where it is core.
    ci.pNext = &dyn;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &qi;
    ci.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
    ci.ppEnabledExtensionNames = enabled.data();
    VkResult r = vkCreateDevice(pd, &ci, nullptr, &impl->device);
    if (r != VK_SUCCESS) return std::unexpected("vkCreateDevice failed (" + std::to_string(r) + ")");
    vkGetDeviceQueue(impl->device, adapter.impl->family, 0, &impl->queue);
    vkGetPhysicalDeviceMemoryProperties(pd, &impl->mem);
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(pd, &props);
    // The renderer keeps to the portable default limit of 8192 texels per side.
    impl->limits.max_texture_side = std::min<uint32_t>(8192, props.limits.maxImageDimension2D);
    // Must follow the same choice as the extension list above: the KHR names are available when
    // the extension was enabled, the plain names on 1.3.
    if (core13) {
        impl->begin_rendering = reinterpret_cast<PFN_vkCmdBeginRendering>(
            vkGetDeviceProcAddr(impl->device, "vkCmdBeginRendering"));
        impl->end_rendering =
            reinterpret_cast<PFN_vkCmdEndRendering>(vkGetDeviceProcAddr(impl->device, "vkCmdEndRendering"));
    } else {
        impl->begin_rendering = reinterpret_cast<PFN_vkCmdBeginRendering>(
            vkGetDeviceProcAddr(impl->device, "vkCmdBeginRenderingKHR"));
        impl->end_rendering =
            reinterpret_cast<PFN_vkCmdEndRendering>(vkGetDeviceProcAddr(impl->device, "vkCmdEndRenderingKHR"));
    }
    if (!impl->begin_rendering || !impl->end_rendering) return std::unexpected("dynamic rendering entry points missing");

    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = adapter.impl->family;
    check(vkCreateCommandPool(impl->device, &pi, nullptr, &impl->pool), "vkCreateCommandPool");
    auto life = std::make_shared<DeviceLife>(impl);
    return Device{std::move(impl), std::move(life)};
}

// wait_idle empties pending_keep and the submissions, the two places through which the device
// would otherwise keep its own resources, and they the device, alive.
DeviceLife::~DeviceLife() {
    if (impl && impl->device != VK_NULL_HANDLE) impl->wait_idle();
}

Limits Device::limits() const { return impl->limits; }

// Polls first so that finished work is not counted. Chunks kept for reuse appear in `staging` but
// not in staging_in_flight.
MemoryStats Device::memory_stats() {
    impl->poll();
    MemoryStats m;
    m.staging = impl->staging_bytes;
    m.device = impl->device_bytes;
    auto add = [&](const std::vector<StagingChunk>& chunks) {
        for (const auto& c : chunks) {
            m.staging_in_flight += c.size;
            if (c.size > kStagingChunk) m.large_staging += c.size;
        }
    };
    add(impl->pending_chunks);
    for (const auto& s : impl->submissions) add(s.chunks);
    return m;
}

void Device::set_allocation_hook(AllocationHook hook) { impl->allocation_hook = std::move(hook); }
// The queue shares `life`, so the final wait is put off while a Queue copy exists, even after the
// last Device handle has gone.
Queue Device::queue() const { return Queue{impl, life}; }
void Device::wait_idle() { impl->wait_idle(); }

// ---------------------------------------------------------------------------------------------
// Resources

struct BufferImpl {
    std::shared_ptr<DeviceImpl> dev;
    VkBuffer buffer = VK_NULL_HANDLE;
    Allocation memory;
    uint64_t size = 0;
    ~BufferImpl() {
        // The lambda may be stored inside DeviceImpl, so it holds a plain pointer; a shared_ptr
        // there would keep the device alive through its own list. The handles are copied because
        // this object is gone when the lambda runs.
        dev->defer([dev = dev.get(), b = buffer, m = memory] {
            // Either handle can be null when create_buffer gave up partway.
            if (b != VK_NULL_HANDLE) vkDestroyBuffer(dev->device, b, nullptr);
            if (m.memory != VK_NULL_HANDLE) dev->release(m);
        });
    }
};

uint64_t Buffer::size() const { return impl ? impl->size : 0; }

// Takes memory from suballocate() and binds the buffer at the range's offset. An early return
// destroys `b`, whose destructor releases what exists by then. Unlike a texture, a new buffer has
// undefined contents until it is written.
std::expected<Buffer, std::string> Device::create_buffer(const std::string& label, uint64_t size, uint32_t usage) {
    auto b = std::make_shared<BufferImpl>();
    b->dev = impl;
    b->size = size;
    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan forbids buffers of zero bytes. size() still reports the size asked for, and
    // write_buffer checks against that.
    bi.size = std::max<uint64_t>(size, 4);
    // Set whatever the caller's usage says, because write_buffer fills a buffer by a GPU copy.
    bi.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (usage & BufferVertex) bi.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (usage & BufferUniform) bi.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (VkResult r = vkCreateBuffer(impl->device, &bi, nullptr, &b->buffer); r != VK_SUCCESS) {
        b->buffer = VK_NULL_HANDLE;
        return std::unexpected("vkCreateBuffer failed (" + std::to_string(r) + ")");
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(impl->device, b->buffer, &req);
    auto memory = impl->suballocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    if (!memory) return std::unexpected("no device memory for a buffer of " + std::to_string(size) + " bytes");
    b->memory = *memory;
    if (VkResult r = vkBindBufferMemory(impl->device, b->buffer, b->memory.memory, b->memory.offset); r != VK_SUCCESS) {
        return std::unexpected("vkBindBufferMemory failed (" + std::to_string(r) + ")");
    }
    impl->name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(b->buffer), label);
    return Buffer{std::move(b)};
}

struct TextureImpl {
    std::shared_ptr<DeviceImpl> dev;
    VkImage image = VK_NULL_HANDLE;
    Allocation memory;
    VkImageView view = VK_NULL_HANDLE;
    uint32_t width = 0, height = 0;
    TextureFormat format = TextureFormat::Undefined;
    // The layout the image will have once the commands recorded so far have run, not the one the
    // GPU has reached. Command buffers that touch the same texture must therefore be submitted in
    // the order they were recorded.
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool owned = true;      // false for swapchain images
    // Tells finish() to move the image to the present layout.
    bool swapchain = false;
    // The view goes before the image it refers to. A swapchain image belongs to its swapchain, so
    // in that case the view alone is destroyed.
    ~TextureImpl() {
        dev->defer([dev = dev.get(), i = image, m = memory, v = view, owned = owned] {
            if (v != VK_NULL_HANDLE) vkDestroyImageView(dev->device, v, nullptr);
            if (owned) {
                vkDestroyImage(dev->device, i, nullptr);
                if (m.memory != VK_NULL_HANDLE) dev->release(m);
            }
        });
    }
};

uint32_t Texture::width() const { return impl ? impl->width : 0; }
uint32_t Texture::height() const { return impl ? impl->height : 0; }
TextureFormat Texture::format() const { return impl ? impl->format : TextureFormat::Undefined; }

namespace {

// Records a layout change and updates the tracked layout with it. The barrier covers all stages
// and accesses, so callers need not say how the image was used before. Starting from the undefined
// layout gives up the contents.
void transition(VkCommandBuffer cb, TextureImpl& t, VkImageLayout to) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = t.layout;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = t.image;
    // Mip level 0 and layer 0 alone, which is the whole image as create_texture makes it.
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    t.layout = to;
}

// A failure here ends the program, whereas a refused image or its memory comes back as an error.
// The view does not own the image.
VkImageView make_view(VkDevice device, VkImage image, VkFormat format) {
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView v = VK_NULL_HANDLE;
    check(vkCreateImageView(device, &vi, nullptr, &v), "vkCreateImageView");
    return v;
}

}  // namespace

// Checks size and format before touching Vulkan, then creates image, memory and view, and records
// a clear among the pending writes. The texture can be used straight away, as that clear runs
// ahead of the next submission.
std::expected<Texture, std::string> Device::create_texture(const std::string& label, uint32_t width, uint32_t height,
                                                           TextureFormat format, uint32_t usage) {
    if (width == 0 || height == 0) return std::unexpected("texture with a zero side");
    if (width > impl->limits.max_texture_side || height > impl->limits.max_texture_side) {
        return std::unexpected("texture " + std::to_string(width) + "x" + std::to_string(height) +
                               " exceeds the device limit of " + std::to_string(impl->limits.max_texture_side));
    }
    VkFormat vf = to_vk(format);
    if (vf == VK_FORMAT_UNDEFINED) return std::unexpected("unsupported texture format");
    auto t = std::make_shared<TextureImpl>();
    t->dev = impl;
    t->width = width;
    t->height = height;
    t->format = format;
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = vf;
    ci.extent = {width, height, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Needed for the clear below and for write_texture, whatever usage the caller names.
    ci.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (usage & TextureBinding) ci.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (usage & TextureRenderAttachment) ci.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (usage & TextureCopySrc) ci.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult r = vkCreateImage(impl->device, &ci, nullptr, &t->image);
    if (r != VK_SUCCESS) {
        t->owned = false;  // nothing to release
        return std::unexpected("vkCreateImage failed (" + std::to_string(r) + ")");
    }
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(impl->device, t->image, &req);
    auto memory = impl->suballocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, true);
    if (!memory) {
        return std::unexpected("no device memory for a texture " + std::to_string(width) + "x" +
                               std::to_string(height));
    }
    t->memory = *memory;
    if (VkResult r = vkBindImageMemory(impl->device, t->image, t->memory.memory, t->memory.offset); r != VK_SUCCESS) {
        return std::unexpected("vkBindImageMemory failed (" + std::to_string(r) + ")");
    }
    // Vulkan wants the image bound to its memory before a view of it is made.
    t->view = make_view(impl->device, t->image, vf);
    impl->name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(t->image), label);
    impl->name(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<uint64_t>(t->view), label);

    // Every texture starts zeroed; sampled ones rest in the shader-read layout.
    VkCommandBuffer cb = impl->uploads();
    transition(cb, *t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue zero{};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // New image memory holds undefined data, so without this clear, texels that are not written
    // could show leftovers.
    vkCmdClearColorImage(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    // A texture without the binding usage stays in the transfer layout until a render pass moves
    // it on.
    if (usage & TextureBinding) transition(cb, *t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The recorded clear refers to the image, so the image has to survive until it has run, even
    // if the caller drops the texture at once.
    impl->pending_keep.push_back(t);
    return Texture{std::move(t)};
}

struct SamplerImpl {
    std::shared_ptr<DeviceImpl> dev;
    VkSampler sampler = VK_NULL_HANDLE;
    ~SamplerImpl() {
        // The plain VkDevice is enough here: a sampler has no memory range to give back.
        dev->defer([d = dev->device, s = sampler] { vkDestroySampler(d, s, nullptr); });
    }
};

Sampler Device::create_sampler(const std::string& label, const SamplerDesc& desc) {
    auto s = std::make_shared<SamplerImpl>();
    s->dev = impl;
    VkSamplerCreateInfo ci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    ci.magFilter = desc.linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    ci.minFilter = ci.magFilter;
    ci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Clamping keeps linear filtering at an edge from mixing in texels of the opposite side.
    ci.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    ci.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    ci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    ci.minLod = desc.lod_min;
    ci.maxLod = desc.lod_max;
    ci.maxAnisotropy = 1.0f;
    check(vkCreateSampler(impl->device, &ci, nullptr, &s->sampler), "vkCreateSampler");
    impl->name(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<uint64_t>(s->sampler), label);
    return Sampler{std::move(s)};
}

struct BindGroupLayoutImpl {
    std::shared_ptr<DeviceImpl> dev;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    LayoutKind kind = LayoutKind::Uniform;
    ~BindGroupLayoutImpl() {
        dev->defer([d = dev->device, l = layout] { vkDestroyDescriptorSetLayout(d, l, nullptr); });
    }
};

LayoutKind BindGroupLayout::kind() const { return impl->kind; }

// Binding numbers, types and stages are a contract with the shaders, with the pool sizes in
// make_group and with the two functions that write bind groups; they have to change together.
BindGroupLayout Device::create_layout(const std::string& label, LayoutKind kind) {
    auto l = std::make_shared<BindGroupLayoutImpl>();
    l->dev = impl;
    l->kind = kind;
    VkDescriptorSetLayoutBinding b[2]{};
    uint32_t n = 0;
    if (kind == LayoutKind::Uniform) {
        b[0] = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr};
        n = 1;
    } else {
        // Image and sampler are separate descriptors, not a combined one, so a shader has to
        // declare them at bindings 0 and 1.
        b[0] = {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        b[1] = {1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        n = 2;
    }
    VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    ci.bindingCount = n;
    ci.pBindings = b;
    check(vkCreateDescriptorSetLayout(impl->device, &ci, nullptr, &l->layout), "vkCreateDescriptorSetLayout");
    impl->name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<uint64_t>(l->layout), label);
    return BindGroupLayout{std::move(l)};
}

struct BindGroupImpl {
    std::shared_ptr<DeviceImpl> dev;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<void>> refs;  // what the descriptors point at
    ~BindGroupImpl() {
        // Destroying the pool frees its descriptor set too.
        dev->defer([d = dev->device, p = pool] { vkDestroyDescriptorPool(d, p, nullptr); });
    }
};

namespace {

// Gives each group a pool with room for a single set, so a group can be destroyed without regard
// to others. The descriptors are still unwritten on return, and the caller has to fill them before
// the group is drawn with.
std::shared_ptr<BindGroupImpl> make_group(const std::shared_ptr<DeviceImpl>& dev, const BindGroupLayout& layout,
                                          const std::string& label) {
    auto g = std::make_shared<BindGroupImpl>();
    g->dev = dev;
    VkDescriptorPoolSize sizes[2];
    uint32_t n = 0;
    if (layout.impl->kind == LayoutKind::Uniform) {
        sizes[n++] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
    } else {
        sizes[n++] = {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1};
        sizes[n++] = {VK_DESCRIPTOR_TYPE_SAMPLER, 1};
    }
    VkDescriptorPoolCreateInfo pi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pi.maxSets = 1;
    pi.poolSizeCount = n;
    pi.pPoolSizes = sizes;
    check(vkCreateDescriptorPool(dev->device, &pi, nullptr, &g->pool), "vkCreateDescriptorPool");
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = g->pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout.impl->layout;
    check(vkAllocateDescriptorSets(dev->device, &ai, &g->set), "vkAllocateDescriptorSets");
    dev->name(VK_OBJECT_TYPE_DESCRIPTOR_SET, reinterpret_cast<uint64_t>(g->set), label);
    // Shares ownership of the layout, so the caller may drop its own handle before the group.
    g->refs.push_back(layout.impl);
    return g;
}

}  // namespace

// The layout must be of kind Uniform, since it decides the types in the set. The group refers to
// the buffer itself, so values written later with write_buffer are seen without building a new
// group.
BindGroup Device::create_uniform_bind_group(const std::string& label, const BindGroupLayout& layout,
                                            const Buffer& buffer) {
    auto g = make_group(impl, layout, label);
    VkDescriptorBufferInfo bi{buffer.impl->buffer, 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = g->set;
    w.dstBinding = 0;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    w.pBufferInfo = &bi;
    vkUpdateDescriptorSets(impl->device, 1, &w, 0, nullptr);
    // Without this reference the descriptor would point at a destroyed buffer once the caller
    // dropped its handle.
    g->refs.push_back(buffer.impl);
    return BindGroup{std::move(g)};
}

BindGroup Device::create_texture_bind_group(const std::string& label, const BindGroupLayout& layout,
                                            const Texture& texture, const Sampler& sampler) {
    auto g = make_group(impl, layout, label);
    // States the layout the image will be in when it is sampled. create_texture leaves a
    // TextureBinding texture in that layout, and write_texture puts back the layout it found.
    VkDescriptorImageInfo ii{VK_NULL_HANDLE, texture.impl->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkDescriptorImageInfo si{sampler.impl->sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    VkWriteDescriptorSet w[2]{{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}, {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
    w[0].dstSet = g->set;
    w[0].dstBinding = 0;
    w[0].descriptorCount = 1;
    w[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    w[0].pImageInfo = &ii;
    w[1].dstSet = g->set;
    w[1].dstBinding = 1;
    w[1].descriptorCount = 1;
    w[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    w[1].pImageInfo = &si;
    vkUpdateDescriptorSets(impl->device, 2, w, 0, nullptr);
    // Texture and sampler live as long as the group, and a pass that binds the group keeps the
    // group, so the chain holds until the GPU is done.
    g->refs.push_back(texture.impl);
    g->refs.push_back(sampler.impl);
    return BindGroup{std::move(g)};
}

struct PipelineImpl {
    std::shared_ptr<DeviceImpl> dev;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // The bind group layouts the pipeline layout was made from.
    std::vector<std::shared_ptr<void>> refs;
    ~PipelineImpl() {
        dev->defer([d = dev->device, l = layout, p = pipeline] {
            vkDestroyPipeline(d, p, nullptr);
            vkDestroyPipelineLayout(d, l, nullptr);
        });
    }
};

namespace {

VkShaderModule make_module(VkDevice device, std::span<const uint32_t> words) {
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan counts the code in bytes while the span counts 32-bit words.
    ci.codeSize = words.size() * sizeof(uint32_t);
    ci.pCode = words.data();
    VkShaderModule m = VK_NULL_HANDLE;
    check(vkCreateShaderModule(device, &ci, nullptr, &m), "vkCreateShaderModule");
    return m;
}

}  // namespace

// Builds a pipeline that draws instances from one vertex buffer into one colour target, with
// blending and without depth. No attribute steps per vertex, so a vertex shader has to derive the
// corners from the vertex index. Failures here end the program, so the result needs no test.
Pipeline Device::create_pipeline(const PipelineDesc& desc) {
    auto p = std::make_shared<PipelineImpl>();
    p->dev = impl;
    VkShaderModule vs = make_module(impl->device, desc.vertex_spirv);
    VkShaderModule fs = make_module(impl->device, desc.fragment_spirv);
    impl->name(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<uint64_t>(vs), desc.label + "-shader");
    impl->name(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<uint64_t>(fs), desc.label + "-shader");

    std::vector<VkDescriptorSetLayout> sets;
    for (const auto& l : desc.layouts) {
        // The position in this list is the index that set_bind_group takes.
        sets.push_back(l.impl->layout);
        p->refs.push_back(l.impl);
    }
    VkPipelineLayoutCreateInfo li{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    li.setLayoutCount = static_cast<uint32_t>(sets.size());
    li.pSetLayouts = sets.data();
    check(vkCreatePipelineLayout(impl->device, &li, nullptr, &p->layout), "vkCreatePipelineLayout");
    impl->name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, reinterpret_cast<uint64_t>(p->layout), desc.label + "-pl");

    VkPipelineShaderStageCreateInfo stages[2]{{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                              {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fs;
    stages[1].pName = "main";

    // The buffer advances once per instance: with a stride of 48, instance 3 starts at byte 144.
    VkVertexInputBindingDescription binding{0, desc.stride, VK_VERTEX_INPUT_RATE_INSTANCE};
    std::vector<VkVertexInputAttributeDescription> attrs;
    for (uint32_t i = 0; i < desc.vec4_offsets.size(); ++i) {
        // The position in vec4_offsets becomes the shader location: offsets 0, 16 and 32 give
        // locations 0, 1 and 2, which together fill a stride of 48.
        attrs.push_back({i, 0, VK_FORMAT_R32G32B32A32_SFLOAT, desc.vec4_offsets[i]});
    }
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &binding;
    vi.vertexAttributeDescriptionCount = static_cast<uint32_t>(attrs.size());
    vi.pVertexAttributeDescriptions = attrs.data();
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // Only counts are given, as viewport and scissor are dynamic state that begin_render_pass sets
    // for each pass.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // Without culling, the winding of a quad's two triangles does not matter.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    // Colour is weighted by the source alpha here, so the fragment shader has to output straight,
    // not premultiplied, colour. Alpha itself is added unweighted: a source alpha of 0.5 over an
    // opaque target gives 0.5 + 1 × 0.5 = 1, so the target stays opaque.
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &blend;
    VkDynamicState dyn_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dyn{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dyn.dynamicStateCount = 2;
    dyn.pDynamicStates = dyn_states;
    // With dynamic rendering the pipeline states its target format itself, and it must equal the
    // format of the textures it draws to.
    VkFormat color = to_vk(desc.color_format);
    VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    ri.colorAttachmentCount = 1;
    ri.pColorAttachmentFormats = &color;

    VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    ci.pNext = &ri;
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dyn;
    ci.layout = p->layout;
    check(vkCreateGraphicsPipelines(impl->device, VK_NULL_HANDLE, 1, &ci, nullptr, &p->pipeline),
          "vkCreateGraphicsPipelines");
    impl->name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<uint64_t>(p->pipeline), desc.label + "-pipeline");
    // Modules are needed just for creating the pipeline and can go as soon as it exists.
    vkDestroyShaderModule(impl->device, vs, nullptr);
    vkDestroyShaderModule(impl->device, fs, nullptr);
    return Pipeline{std::move(p)};
}

// ---------------------------------------------------------------------------------------------
// Queue writes

bool Queue::write_buffer(const Buffer& buffer, uint64_t offset, std::span<const uint8_t> bytes) {
    // Having nothing to write counts as success, so callers need no special case for an empty
    // list.
    if (bytes.empty() || !buffer.impl) return true;
    // Writing past the end is a mistake of the caller and ends the program, unlike a lack of
    // staging memory, which returns false.
    if (offset + bytes.size() > buffer.impl->size) {
        std::fprintf(stderr, "[gpu] write_buffer beyond the end of the buffer\n");
        std::abort();
    }
    // Comes before uploads(), so a write that finds no staging memory has recorded nothing.
    auto staged = impl->stage(bytes);
    if (!staged) return false;
    VkCommandBuffer cb = impl->uploads();
    VkBufferCopy copy{staged->second, offset, bytes.size()};
    vkCmdCopyBuffer(cb, staged->first, buffer.impl->buffer, 1, &copy);
    // Keeps the target alive until the submission takes over the reference.
    impl->pending_keep.push_back(buffer.impl);
    return true;
}

// Copies one rectangle through staging memory and returns the texture to the layout it had. Texels
// outside the rectangle keep their values, because the transition starts from the tracked layout
// and not from the undefined one.
bool Queue::write_texture(const Texture& texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                          uint32_t bytes_per_texel, std::span<const uint8_t> bytes) {
    if (!texture.impl || width == 0 || height == 0) return true;
    // Widened before multiplying, as width and height have not yet been checked against the
    // texture.
    const uint64_t need = uint64_t(width) * height * bytes_per_texel;
    if (bytes.size() < need || x + width > texture.impl->width || y + height > texture.impl->height) {
        std::fprintf(stderr, "[gpu] write_texture outside the texture or short of data\n");
        std::abort();
    }
    // The span may be longer than needed; just the bytes of the rectangle are staged.
    auto staged = impl->stage(bytes.first(need));
    if (!staged) return false;
    VkCommandBuffer cb = impl->uploads();
    TextureImpl& t = *texture.impl;
    // An image cannot be moved back to the undefined layout, so a texture without a layout ends up
    // ready for sampling.
    VkImageLayout rest = t.layout == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : t.layout;
    transition(cb, t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // The row length and image height stay zero, by which Vulkan understands tightly packed rows.
    VkBufferImageCopy copy{};
    copy.bufferOffset = staged->second;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
    copy.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(cb, staged->first, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    transition(cb, t, rest);
    impl->pending_keep.push_back(texture.impl);
    return true;
}

// Starts the uploads without waiting for a frame to be submitted. With nothing pending it just
// releases what has finished.
void Queue::flush() {
    if (impl->upload_cb != VK_NULL_HANDLE) impl->submit({}, {}, VK_NULL_HANDLE, VK_NULL_HANDLE);
    impl->poll();
}

// ---------------------------------------------------------------------------------------------
// Encoders and passes

struct EncoderImpl {
    std::shared_ptr<DeviceImpl> dev;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    // Resources bound during recording; Queue::submit hands them to the submission, which holds
    // them until the GPU is done.
    std::vector<std::shared_ptr<void>> keep;
    // Each target once, however many passes draw to it, so finish() transitions a swapchain image
    // a single time.
    std::vector<std::shared_ptr<TextureImpl>> targets;
    // The layout of the last pipeline set; set_bind_group binds against it.
    VkPipelineLayout layout = VK_NULL_HANDLE;
    bool in_pass = false;
    bool labelled = false;
    bool finished = false;
    // From then on the submission frees the command buffer, and the destructor must leave it
    // alone. One that was recorded but not submitted is freed by the destructor itself.
    bool submitted = false;
    ~EncoderImpl() {
        if (cb != VK_NULL_HANDLE && !submitted) {
            if (!finished) vkEndCommandBuffer(cb);
            vkFreeCommandBuffers(dev->device, dev->pool, 1, &cb);
        }
    }
};

// Queue writes made while this encoder records still run ahead of it, because submit() puts the
// upload command buffer first. Data that differs between two passes therefore needs separate
// buffer ranges.
CommandEncoder Device::create_command_encoder(const std::string& label) {
    auto e = std::make_shared<EncoderImpl>();
    e->dev = impl;
    e->cb = impl->new_cb();
    impl->name(VK_OBJECT_TYPE_COMMAND_BUFFER, reinterpret_cast<uint64_t>(e->cb), label);
    return CommandEncoder{std::move(e)};
}

// Brings the target into the attachment layout, opens a rendering scope over its whole area and
// resets viewport and scissor, so a pass that sets no scissor draws everywhere. The result points
// into the encoder, so the encoder must outlive it, and end() has to come before the next pass.
RenderPass CommandEncoder::begin_render_pass(const std::string& label, const Texture& target, LoadOp load,
                                             std::array<float, 4> clear) {
    EncoderImpl& e = *impl;
    TextureImpl& t = *target.impl;
    if (t.layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        // A clearing pass does not need the old pixels, and the undefined layout lets the driver
        // drop them. With LoadOp::Load the tracked layout has to stay, or the contents would be
        // lost.
        if (load == LoadOp::Clear) t.layout = VK_IMAGE_LAYOUT_UNDEFINED;
        transition(e.cb, t, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    } else {
        // Orders this pass's attachment access after the previous pass's writes.
        VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        mb.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        mb.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        vkCmdPipelineBarrier(e.cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                             VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 1, &mb, 0, nullptr, 0, nullptr);
    }
    if (std::find(e.targets.begin(), e.targets.end(), target.impl) == e.targets.end()) e.targets.push_back(target.impl);
    e.keep.push_back(target.impl);

    auto* inst = e.dev->adapter->inst.get();
    e.labelled = false;
    // The label opens before the rendering scope, so end() closes the two in reverse order.
    if (inst->begin_label) {
        VkDebugUtilsLabelEXT l{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT};
        l.pLabelName = label.c_str();
        inst->begin_label(e.cb, &l);
        e.labelled = true;
    }
    VkRenderingAttachmentInfo att{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    att.imageView = t.view;
    att.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att.loadOp = load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    // The result must be stored, as a later pass may load it and presentation or read-back uses
    // it.
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    std::memcpy(att.clearValue.color.float32, clear.data(), sizeof(float) * 4);
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {t.width, t.height}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &att;
    e.dev->begin_rendering(e.cb, &ri);
    VkViewport vp{0, 0, static_cast<float>(t.width), static_cast<float>(t.height), 0, 1};
    vkCmdSetViewport(e.cb, 0, 1, &vp);
    VkRect2D sc{{0, 0}, {t.width, t.height}};
    vkCmdSetScissor(e.cb, 0, 1, &sc);
    e.in_pass = true;
    return RenderPass{&e};
}

// Has to come before set_bind_group, which needs the layout stored here. The reference lets the
// caller drop the pipeline before the GPU has run the pass.
void RenderPass::set_pipeline(const Pipeline& p) {
    vkCmdBindPipeline(enc->cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.impl->pipeline);
    enc->layout = p.impl->layout;
    enc->keep.push_back(p.impl);
}

// `index` is the place in PipelineDesc::layouts, and the group must have been made with the layout
// given there.
void RenderPass::set_bind_group(uint32_t index, const BindGroup& g) {
    vkCmdBindDescriptorSets(enc->cb, VK_PIPELINE_BIND_POINT_GRAPHICS, enc->layout, index, 1, &g.impl->set, 0, nullptr);
    enc->keep.push_back(g.impl);
}

// Binds the buffer from its first byte; draw() chooses the starting point through first_instance.
void RenderPass::set_vertex_buffer(const Buffer& b) {
    VkDeviceSize off = 0;
    vkCmdBindVertexBuffers(enc->cb, 0, 1, &b.impl->buffer, &off);
    enc->keep.push_back(b.impl);
}

// Holds for the following draws of the pass until it is set again. Vulkan takes a signed offset,
// so x and y have to fit in int32_t.
void RenderPass::set_scissor(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    VkRect2D sc{{static_cast<int32_t>(x), static_cast<int32_t>(y)}, {w, h}};
    vkCmdSetScissor(enc->cb, 0, 1, &sc);
}

// The order differs from vkCmdDraw, which wants the instance count before the first instance. A
// call with 6, 10 and 3 draws instances 10, 11 and 12 with six vertices each.
void RenderPass::draw(uint32_t vertex_count, uint32_t first_instance, uint32_t instance_count) {
    vkCmdDraw(enc->cb, vertex_count, instance_count, 0, first_instance);
}

// A second call does nothing, because in_pass has been cleared by the first.
void RenderPass::end() {
    if (!enc || !enc->in_pass) return;
    enc->dev->end_rendering(enc->cb);
    if (enc->labelled) enc->dev->adapter->inst->end_label(enc->cb);
    enc->in_pass = false;
}

// Call it after the last pass has ended. Swapchain targets move to the layout that presentation
// demands, while other targets stay in the attachment layout for a later pass or a read-back.
CommandBuffer CommandEncoder::finish() {
    EncoderImpl& e = *impl;
    for (auto& t : e.targets) {
        if (t->swapchain) transition(e.cb, *t, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    }
    check(vkEndCommandBuffer(e.cb), "vkEndCommandBuffer");
    e.finished = true;
    // Shares the encoder's state, so the CommandEncoder handle may be dropped before the
    // submission.
    return CommandBuffer{impl};
}

// ---------------------------------------------------------------------------------------------
// Surfaces and swapchains

struct SurfaceImpl {
    std::shared_ptr<InstanceImpl> inst;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    // The device of the current swapchain; null until the surface is first configured, and
    // release_swapchain then has nothing to do.
    std::shared_ptr<DeviceImpl> dev;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    // In the driver's order, so the index from vkAcquireNextImageKHR selects both the image and
    // its present semaphore.
    std::vector<std::shared_ptr<TextureImpl>> images;
    // Tied to the image because a present reports no completion: acquiring the same image again
    // shows that its last present no longer needs the semaphore.
    std::vector<VkSemaphore> present_sems;  // one per image
    // The image index is unknown until the acquire returns, so these cannot be chosen by image and
    // are taken in turn.
    std::vector<VkSemaphore> acquire_sems;  // a ring of images + 1
    size_t next_acquire = 0;
    // Signalled by the latest successful acquire. The next submission for the surface waits on it
    // and clears it.
    VkSemaphore last_acquire = VK_NULL_HANDLE;
    SurfaceConfiguration config;

    // Waits for the device and retires its submissions, so neither images nor semaphores are in
    // use when they go. With destroy_handle false the swapchain itself stays, for
    // configure_surface to pass on as the old one.
    void release_swapchain(bool destroy_handle) {
        if (!dev) return;
        vkDeviceWaitIdle(dev->device);
        dev->wait_idle();
        // With no submission left, the views are destroyed right here, provided no SurfaceTexture
        // still holds an image.
        images.clear();
        for (VkSemaphore s : present_sems) vkDestroySemaphore(dev->device, s, nullptr);
        for (VkSemaphore s : acquire_sems) vkDestroySemaphore(dev->device, s, nullptr);
        present_sems.clear();
        acquire_sems.clear();
        if (destroy_handle && swapchain != VK_NULL_HANDLE) {
            vkDestroySwapchainKHR(dev->device, swapchain, nullptr);
            swapchain = VK_NULL_HANDLE;
        }
    }

    ~SurfaceImpl() {
        // The swapchain has to be destroyed before the surface it was made for.
        release_swapchain(true);
        dev.reset();
        if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(inst->instance, surface, nullptr);
    }
};

// Takes ownership of the handle the factory returns; ~SurfaceImpl destroys it. The instance is
// shared, so it cannot go before the surface.
std::expected<Surface, std::string> Surface::create(const Instance& instance, const SurfaceFactory& factory) {
    if (!instance.impl || !factory) return std::unexpected("create_surface failed");
    uint64_t handle = factory(instance.native_handle());
    if (handle == 0) return std::unexpected("create_surface failed");
    auto s = std::make_shared<SurfaceImpl>();
    s->inst = instance.impl;
    s->surface = reinterpret_cast<VkSurfaceKHR>(handle);
    return Surface{std::move(s)};
}

// Asks about the queue family that Device::request opens, so the answer holds for the queue the
// layer presents with.
bool Adapter::can_present(const Surface& surface) const {
    if (!impl || !surface.impl) return false;
    VkBool32 ok = VK_FALSE;
    if (vkGetPhysicalDeviceSurfaceSupportKHR(impl->pd, impl->family, surface.impl->surface, &ok) != VK_SUCCESS) {
        return false;
    }
    return ok == VK_TRUE;
}

std::vector<TextureFormat> Surface::formats(const Adapter& adapter) const {
    std::vector<TextureFormat> out;
    if (!impl || !adapter.impl) return out;
    uint32_t n = 0;
    if (vkGetPhysicalDeviceSurfaceFormatsKHR(adapter.impl->pd, impl->surface, &n, nullptr) != VK_SUCCESS) return out;
    std::vector<VkSurfaceFormatKHR> fs(n);
    // If the driver's list grows between the two calls, this returns VK_INCOMPLETE and the result
    // is an empty list.
    if (vkGetPhysicalDeviceSurfaceFormatsKHR(adapter.impl->pd, impl->surface, &n, fs.data()) != VK_SUCCESS) return out;
    for (const auto& f : fs) {
        // configure_surface creates its swapchains in this colour space, so formats offered with
        // another one are left out.
        if (f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) out.push_back(from_vk(f.format));
    }
    return out;
}

// The checks and choices come first, so an error among them leaves the old swapchain in use. After
// release_swapchain there is no way back: when creation fails, the surface has no swapchain, and
// acquire reports Outdated until a configuration succeeds.
std::expected<SurfaceConfiguration, std::string> Device::configure_surface(Surface& surface,
                                                                           const SurfaceConfiguration& config) {
    if (!surface.impl) return std::unexpected("no surface");
    if (!impl->swapchain_ext) return std::unexpected("the device cannot present (no swapchain support)");
    SurfaceImpl& s = *surface.impl;
    VkPhysicalDevice pd = impl->adapter->pd;
    VkSurfaceCapabilitiesKHR caps;
    if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(pd, s.surface, &caps); r != VK_SUCCESS) {
        return std::unexpected("the surface's capabilities cannot be had (VkResult " + std::to_string(r) + ")");
    }
    uint32_t n = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(pd, s.surface, &n, nullptr);
    std::vector<VkPresentModeKHR> modes(n);
    vkGetPhysicalDeviceSurfacePresentModesKHR(pd, s.surface, &n, modes.data());
    auto has_mode = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
    // FIFO is the mode Vulkan requires to be present, so the others fall back to it; AutoVsync and
    // Fifo use it directly.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    switch (config.present_mode) {
        case PresentMode::AutoNoVsync:
            mode = has_mode(VK_PRESENT_MODE_IMMEDIATE_KHR) ? VK_PRESENT_MODE_IMMEDIATE_KHR
                   : has_mode(VK_PRESENT_MODE_MAILBOX_KHR) ? VK_PRESENT_MODE_MAILBOX_KHR
                                                            : VK_PRESENT_MODE_FIFO_KHR;
            break;
        case PresentMode::Mailbox: mode = has_mode(VK_PRESENT_MODE_MAILBOX_KHR) ? VK_PRESENT_MODE_MAILBOX_KHR : mode; break;
        case PresentMode::Immediate:
            mode = has_mode(VK_PRESENT_MODE_IMMEDIATE_KHR) ? VK_PRESENT_MODE_IMMEDIATE_KHR : mode;
            break;
        default: break;
    }
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // The first supported mode wins, so the window is opaque wherever the surface allows it.
    for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                                          VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                          VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
        if (caps.supportedCompositeAlpha & a) {
            alpha = a;
            break;
        }
    }
    // Where the window system fixes the size, both limits are equal and the clamp returns it: 800
    // asked with limits 1024 and 1024 gives 1024. The inner max keeps the upper bound from falling
    // below the lower one, for which std::clamp is undefined.
    VkExtent2D extent{std::clamp(config.width, caps.minImageExtent.width, std::max(caps.minImageExtent.width, caps.maxImageExtent.width)),
                      std::clamp(config.height, caps.minImageExtent.height, std::max(caps.minImageExtent.height, caps.maxImageExtent.height))};
    if (extent.width == 0 || extent.height == 0) return std::unexpected("the surface has no area (minimised)");
    // One image more than the wanted latency: a latency of 2 asks for 3. The surface's minimum may
    // raise that and its maximum lower it, where a maximum of 0 means no limit.
    uint32_t images = std::max(caps.minImageCount, config.desired_maximum_frame_latency + 1);
    if (caps.maxImageCount > 0) images = std::min(images, caps.maxImageCount);

    s.release_swapchain(false);
    // Set after the release, which still has to work on the device of the former configuration.
    s.dev = impl;
    VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.surface = s.surface;
    ci.minImageCount = images;
    ci.imageFormat = to_vk(config.format);
    ci.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    ci.imageExtent = extent;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = alpha;
    ci.presentMode = mode;
    ci.clipped = VK_TRUE;
    // Lets the driver take over resources of the swapchain being replaced. Passing it here retires
    // it even when creation fails, so it is destroyed below in either case.
    ci.oldSwapchain = s.swapchain;
    VkSwapchainKHR sc = VK_NULL_HANDLE;
    VkResult r = vkCreateSwapchainKHR(impl->device, &ci, nullptr, &sc);
    if (s.swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(impl->device, s.swapchain, nullptr);
    s.swapchain = VK_NULL_HANDLE;
    if (r != VK_SUCCESS) return std::unexpected("vkCreateSwapchainKHR failed (VkResult " + std::to_string(r) + ")");
    s.swapchain = sc;
    s.config = config;
    // The stored extent is the clamped one, which callers have to use for the frame size in place
    // of what they asked for.
    s.config.width = extent.width;
    s.config.height = extent.height;
    // The driver may create more images than requested, so the semaphore lists follow the count it
    // reports.
    uint32_t count = 0;
    vkGetSwapchainImagesKHR(impl->device, sc, &count, nullptr);
    std::vector<VkImage> imgs(count);
    vkGetSwapchainImagesKHR(impl->device, sc, &count, imgs.data());
    VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (VkImage img : imgs) {
        auto t = std::make_shared<TextureImpl>();
        t->dev = impl;
        t->image = img;
        // The image is destroyed with the swapchain; this texture owns just the view made for it
        // below.
        t->owned = false;
        t->swapchain = true;
        t->width = extent.width;
        t->height = extent.height;
        t->format = config.format;
        t->view = make_view(impl->device, img, ci.imageFormat);
        s.images.push_back(std::move(t));
        VkSemaphore sem;
        check(vkCreateSemaphore(impl->device, &si, nullptr, &sem), "vkCreateSemaphore");
        s.present_sems.push_back(sem);
    }
    // Runs count + 1 times, so 3 images get 4 semaphores: with one taken up for each image, the
    // next acquire still finds another.
    for (uint32_t i = 0; i <= count; ++i) {
        VkSemaphore sem;
        check(vkCreateSemaphore(impl->device, &si, nullptr, &sem), "vkCreateSemaphore");
        s.acquire_sems.push_back(sem);
    }
    s.next_acquire = 0;
    return s.config;
}

// Takes the next image along with the semaphore that signals when it may be drawn to. The ring
// moves on only after success, so a failed attempt leaves its semaphore for the next one. A
// suboptimal swapchain counts as success and is flagged in the result.
std::expected<SurfaceTexture, AcquireError> Device::acquire(Surface& surface) {
    if (!surface.impl || surface.impl->swapchain == VK_NULL_HANDLE) return std::unexpected(AcquireError::Outdated);
    SurfaceImpl& s = *surface.impl;
    impl->poll();
    VkSemaphore sem = s.acquire_sems[s.next_acquire];
    uint32_t index = 0;
    // The timeout is in nanoseconds, so this waits one second at most before it reports Timeout.
    VkResult r = vkAcquireNextImageKHR(impl->device, s.swapchain, 1'000'000'000ull, sem, VK_NULL_HANDLE, &index);
    if (r == VK_TIMEOUT || r == VK_NOT_READY) return std::unexpected(AcquireError::Timeout);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) return std::unexpected(AcquireError::Outdated);
    if (r == VK_ERROR_SURFACE_LOST_KHR || r == VK_ERROR_DEVICE_LOST) return std::unexpected(AcquireError::Lost);
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return std::unexpected(AcquireError::Other);
    s.next_acquire = (s.next_acquire + 1) % s.acquire_sems.size();
    s.last_acquire = sem;
    // The former contents are not kept, so the first pass of a frame has to clear the image
    // instead of loading it.
    s.images[index]->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return SurfaceTexture{Texture{s.images[index]}, index, r == VK_SUBOPTIMAL_KHR};
}

// Collects the command buffers and their references and passes them to DeviceImpl::submit as one
// batch. The order in `buffers` is the order on the GPU.
void Queue::submit(std::span<const CommandBuffer> buffers, const SurfaceTexture* surface_texture, Surface* surface) {
    std::vector<VkCommandBuffer> cbs;
    std::vector<std::shared_ptr<void>> keep;
    for (const auto& b : buffers) {
        // Command buffers are recorded for one submission, so one that was already sent is
        // skipped.
        if (!b.impl || b.impl->submitted) continue;
        cbs.push_back(b.impl->cb);
        b.impl->submitted = true;
        for (auto& k : b.impl->keep) keep.push_back(k);
        b.impl->keep.clear();
        // The command buffer itself is freed with the submission.
        keep.push_back(b.impl);
    }
    VkSemaphore wait = VK_NULL_HANDLE, signal = VK_NULL_HANDLE;
    if (surface_texture && surface && surface->impl) {
        wait = surface->impl->last_acquire;
        signal = surface->impl->present_sems[surface_texture->image_index];
        // A binary semaphore can be waited on once per signal, so it is cleared to keep a second
        // submission for the same image from waiting on it again.
        surface->impl->last_acquire = VK_NULL_HANDLE;
    }
    impl->submit(std::move(cbs), std::move(keep), wait, signal);
}

// Has to follow the submission that was given the same SurfaceTexture, as it waits on the
// semaphore that submission signals. A suboptimal result returns false too, since only VK_SUCCESS
// counts.
bool Device::present(Surface& surface, const SurfaceTexture& texture) {
    SurfaceImpl& s = *surface.impl;
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &s.present_sems[texture.image_index];
    pi.swapchainCount = 1;
    pi.pSwapchains = &s.swapchain;
    pi.pImageIndices = &texture.image_index;
    VkResult r = vkQueuePresentKHR(impl->queue, &pi);
    return r == VK_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Read-back

std::vector<uint8_t> Device::read_texture(const Texture& texture) {
    std::vector<uint8_t> out;
    if (!texture.impl) return out;
    TextureImpl& t = *texture.impl;
    const uint32_t bpt = texel_size(t.format);
    const uint64_t size = uint64_t(t.width) * t.height * bpt;
    // Uses a chunk of its own outside the pending list, so it is not recycled before the bytes are
    // copied out. The minimum of 16 avoids a buffer of zero bytes.
    auto chunk = impl->make_chunk(std::max<uint64_t>(size, 16));
    if (!chunk) return out;
    StagingChunk c = *chunk;
    VkCommandBuffer cb = impl->new_cb();
    VkImageLayout rest = t.layout;
    transition(cb, t, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {t.width, t.height, 1};
    vkCmdCopyImageToBuffer(cb, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, c.buffer, 1, &copy);
    // The undefined layout cannot be the goal of a transition; a texture that had it stays in the
    // transfer-source layout.
    if (rest != VK_IMAGE_LAYOUT_UNDEFINED) transition(cb, t, rest);
    // Waiting for the fence does not by itself make the copied bytes visible to the CPU; this
    // barrier does.
    VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    mb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, nullptr, 0,
                         nullptr);
    check(vkEndCommandBuffer(cb), "vkEndCommandBuffer");
    // Pending uploads go out ahead of the copy in the same batch, so the read sees the writes made
    // before it.
    impl->submit({cb}, {texture.impl}, VK_NULL_HANDLE, VK_NULL_HANDLE);
    impl->wait_idle();
    out.assign(c.mapped, c.mapped + size);
    // The submission was not given the chunk, so it is still mapped for the copy above and has to
    // be destroyed here.
    impl->destroy_chunk(c);
    return out;
}

}  // namespace folvin::render::gpu
