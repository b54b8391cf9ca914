/*
 * Connects SDL windows to the GPU layer by wrapping surface creation in a factory and reporting
 * the window's pixel size.
 */
#include "render/gpu/sdl_surface.h"

#include <vulkan/vulkan.h>

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>

namespace folvin::render::gpu {

SurfaceFactory sdl_surface_factory(void* sdl_window) {
    // Captures the bare pointer, so the window must still exist when the factory is called.
    return [sdl_window](void* vk_instance) -> uint64_t {
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        if (!SDL_Vulkan_CreateSurface(static_cast<SDL_Window*>(sdl_window), static_cast<VkInstance>(vk_instance),
                                      &surface)) {
            return 0;
        }
        return reinterpret_cast<uint64_t>(surface);
    };
}

void sdl_drawable_size(void* sdl_window, uint32_t& width, uint32_t& height) {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(static_cast<SDL_Window*>(sdl_window), &w, &h);
    // Keeps a negative size from wrapping to a huge unsigned one.
    width = static_cast<uint32_t>(std::max(w, 0));
    height = static_cast<uint32_t>(std::max(h, 0));
}

}  // namespace folvin::render::gpu
