#pragma once
// Folder thumbnails: a folder that holds images is drawn as a folder with up to three of them on
// paper cards sticking out of it; while the pointer rests on it, one image is shown large and the
// wheel steps through the folder's images with a short cross-fade.
//
// The images come from a scan of the folder ("folder-thumb-scan") run on a small pool of its own, so
// a screen of folders never starts a thread per folder; a scan keeps the first 500 images by name.
// The cache lives on the UI thread; every folder is scanned once while the program runs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/channel.h"
#include "panes/pane_tree.h"
#include "panes/path_keys.h"
#include "panes/views/view_draw.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"

namespace folvin::panes {

inline constexpr std::size_t kFolderThumbMaxImages = 500;

// What a folder thumbnail shows: its scan runs, it found no image, or the images it found.
struct FolderThumbState {
    enum class Kind : std::uint8_t { pending, none, images };
    Kind kind = Kind::pending;
    std::vector<std::filesystem::path> images;  // 1..500, in path order, for Kind::images
    std::vector<files::FileStamp> stamps;       // per image, as the scan found them (none when it did not read them)
};
using FolderThumbCache = PathMap<FolderThumbState>;

// The images of a scanned folder that has any; empty while scanning, for none, and for an unknown
// folder.
std::span<const std::filesystem::path> folder_thumb_lookup(const FolderThumbCache& cache, std::string_view folder);

// One scan's result.
struct FolderThumbMessage {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> images;
    std::vector<files::FileStamp> stamps;  // per image
};

// Whether a file name has one of the image extensions a folder thumbnail shows.
using ImageNameTest = std::function<bool(std::string_view name)>;

// Lists a folder's images: every file (links to files included; devices, sockets and FIFOs not)
// whose name passes the test, hidden ones only while hidden items are shown; the first 500 in path
// order. A folder that cannot be read gives none.
std::vector<std::filesystem::path> scan_folder_images(const std::filesystem::path& folder, const ImageNameTest& is_image);

// The size and time of each image (links followed); an image that cannot be read has the empty stamp.
std::vector<files::FileStamp> stamp_folder_images(std::span<const std::filesystem::path> images);

// Queues a scan on the folder-thumbnail pool (a few named "folder-thumb-scan" threads shared by the
// whole program): its result, with each image's stamp, goes to the sender, then the wake function runs.
void spawn_folder_thumb_scan(std::filesystem::path folder, ImageNameTest is_image,
                             files::Sender<FolderThumbMessage> sender, files::WakeFn wake);

// Stores a scan's result: a non-empty list as the folder's images, an empty one as none.
void ingest_folder_thumb(FolderThumbCache& cache, FolderThumbMessage msg);

// The indices of the images on the cards: (offset + k) mod count for k < min(count, 3).
std::vector<std::size_t> rotate_folder_thumbs(std::size_t count, std::uint64_t offset);

// The indices of a folder's images that want thumbnails: its cards, or in hover mode the one shown
// large, the next four and the two before it, without repeats.
std::vector<std::size_t> folder_thumb_wanted(std::size_t count, std::uint64_t offset, bool hovered);

// One wheel step through `count` images: up (d = 1) shows the previous image, down (d = −1) the next.
void step_folder_thumb(FolderThumbRotation& rotation, std::size_t count, std::int32_t direction);
// The transition falls by dt ÷ 0.16, not below 0; true while it is above 0.
bool fade_folder_thumb(FolderThumbRotation& rotation, float dt);

// A folder on screen whose thumbnail is wanted: its rotation offset and whether it is hovered.
struct FolderThumbRequest {
    std::filesystem::path folder;
    std::uint64_t offset = 0;
    bool hovered = false;
};

// The folders the views of every leaf show this frame, in leaf order: the icon grid's items in view
// (from zoom level 1), the gallery's current item and filmstrip while the position has settled, and
// the focused folder of a shown side detail panel. Leaves as laid out.
std::vector<FolderThumbRequest> folder_thumb_requests(const PaneNode& root, std::span<const LeafRect> leaves);

// Applies the requests: a folder not in the cache becomes pending and `start_scan` gets it; a folder
// with images adds the images its cards (or, hovered, its large image and the next six) show to the
// answer with their stamps, whose thumbnails the caller asks for.
struct FolderThumbImage {
    std::filesystem::path path;
    files::FileStamp stamp;
    bool operator==(const FolderThumbImage&) const = default;
};
std::vector<FolderThumbImage> request_folder_thumbs(FolderThumbCache& cache, std::span<const FolderThumbRequest> requests,
                                                    const std::function<void(const std::filesystem::path&)>& start_scan);

// The first leaf whose active tab shows a folder thumbnail the wheel can cycle (the hovered item of
// the icon grid or gallery, or the focused folder of a side detail panel under the pointer) with more
// than one image: the leaf and the image count.
struct FolderThumbTarget {
    std::uint32_t leaf = 0;
    std::size_t count = 0;
};
std::optional<FolderThumbTarget> find_folder_thumb_scroll_target(const PaneNode& root, const FolderThumbCache& cache);

// What a folder thumbnail needs to be drawn.
struct FolderThumbDraw {
    std::span<const std::filesystem::path> images;
    FolderThumbRotation rotation;
    bool hover = false;  // the pointer rests on this folder (hover mode when it has images)
    const LeafServices* services = nullptr;
    const LeafLabels* labels = nullptr;  // digits and slash for the counter badge
    std::uint16_t font_px = 14;
    float alpha = 1;
};

// Draws a folder of side `size` with its top-left corner at (x, y) onto layer 0.
void draw_folder_thumb(ui::FrameBuilder& builder, float x, float y, float size, const FolderThumbDraw& f,
                       const settings::ThemeColors& theme);

}  // namespace folvin::panes
