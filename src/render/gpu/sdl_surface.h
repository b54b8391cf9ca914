#pragma once
// Window surfaces from SDL windows (created with SDL_WINDOW_VULKAN), for the window layer.
#include "render/gpu/gpu.h"

namespace folvin::render::gpu {

// A factory that creates the Vulkan surface of the SDL_Window* `sdl_window`.
SurfaceFactory sdl_surface_factory(void* sdl_window);

// The window's drawable size in physical pixels.
void sdl_drawable_size(void* sdl_window, uint32_t& width, uint32_t& height);

}  // namespace folvin::render::gpu
