#pragma once
// Preparing large blocks of memory before they are written, and blocks of scratch memory that the
// system may back with large pages.
#include <cstddef>
#include <new>
#include <type_traits>

namespace folvin::platform {

// Maps the whole pages inside a block that is about to be written, in one call rather than one
// page fault per page, asking for large pages where the block spans them, and writes each page
// once (what it holds stays as it was) so that whoever fills the block later finds them ready.
// Several threads may prepare disjoint parts of one block at once. Never fails: where the system
// cannot do it, the pages are mapped on first write as usual.
void populate_for_writing(void* block, std::size_t bytes);

// Asks the system to back the large-page-aligned interior of a block with large pages (fewer,
// cheaper page faults for big arrays). A hint only.
void advise_large_pages(void* block, std::size_t bytes);

// The size of a large page (2 MiB on x86-64); scratch blocks are multiples of it.
inline constexpr std::size_t LARGE_PAGE_BYTES = std::size_t(2) << 20;

// A block of zeroed scratch memory of at least `bytes` bytes, aligned to LARGE_PAGE_BYTES and
// advised for large pages; nullptr when the system refuses. Released with free_scratch_block and
// the same size.
void* map_scratch_block(std::size_t bytes);
void free_scratch_block(void* block, std::size_t bytes);

// A fixed number of values of a trivially copyable type, left unwritten: for big working arrays, which
// take a scratch block (its pages mapped large on first write, far fewer page faults than the heap's
// small pages); small ones, and big ones the system refuses a block, take the heap's memory.
template <class T>
struct ScratchArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    explicit ScratchArray(std::size_t count) : size_(count) {
        if (count == 0) return;
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= LARGE_PAGE_BYTES / 2) data_ = static_cast<T*>(map_scratch_block(bytes));
        mapped_ = data_ != nullptr;
        if (!mapped_) data_ = static_cast<T*>(::operator new(bytes));
    }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    ~ScratchArray() { release(); }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }

   private:
    void release() noexcept {
        if (!data_) return;
        if (mapped_) {
            free_scratch_block(data_, size_ * sizeof(T));
        } else {
            ::operator delete(data_);
        }
        data_ = nullptr;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

// Gives memory the allocator holds free (in every thread's pool) back to the system, so that the
// resident size falls after large blocks were freed. Costs a walk of the free lists.
void release_free_memory();

// Blocks of 1 MiB and more (decoded pictures) get mappings of their own from now on, so that freeing
// one gives it back to the system at once, whichever thread allocated it. Without this the allocator
// raises that bound after the first large free and keeps later pictures in per-thread pools whose
// free tops it never returns. Process-wide; calling it again changes nothing.
void map_large_blocks_apart();

}  // namespace folvin::platform
