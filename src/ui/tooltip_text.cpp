#include "ui/tooltip_text.h"

#include "settings/i18n.h"

namespace folvin::ui {

std::string_view tooltip_text(uint8_t id, uint8_t state) {
    using settings::tr;
    const bool bit = (state & 1) != 0;
    switch (id) {
        case 0: return tr("后退", "Back");
        case 1: return tr("前进", "Forward");
        case 2: return tr("上一级", "Up");
        case 3: return tr("最近位置", "Recent Locations");
        case 4: return tr("加入 / 移出书签", "Add / Remove Bookmark");
        case 5: return tr("新建标签页", "New Tab");
        case 6: return tr("关闭标签页", "Close Tab");
        case 7: return bit ? tr("收起子目录", "Collapse Subfolders") : tr("展开全部子目录", "Expand All Subfolders");
        case 8: return bit ? tr("隐藏文件夹", "Hide Folders") : tr("显示文件夹", "Show Folders");
        case 9: return bit ? tr("隐藏文件", "Hide Files") : tr("显示文件", "Show Files");
        case 10:
            if (state == 0) return tr("排序：文件夹与文件混排", "Sort: Folders & files mixed");
            if (state == 1) return tr("排序：文件夹在前", "Sort: Folders first");
            return tr("排序：文件在前", "Sort: Files first");
        case 11: return bit ? tr("固定胶片条", "Dock filmstrip") : tr("悬浮胶片条", "Float filmstrip");
        case 12: return bit ? tr("固定信息栏", "Pin info") : tr("关闭信息栏", "Close info");
        case 13: return tr("放大", "Zoom in");
        case 14: return tr("缩小", "Zoom out");
        case 15: return tr("向左旋转", "Rotate left");
        case 16: return tr("向右旋转", "Rotate right");
        case 17:
            if (state == 0) return tr("单页", "Single page");
            if (state == 1) return tr("连续滚动", "Continuous scroll");
            return tr("双页", "Two-page");
        default: return {};
    }
}

uint64_t fnv1a_64(std::string_view bytes, uint64_t start) {
    uint64_t h = start;
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

uint64_t tooltip_text_hash(std::string_view text) { return fnv1a_64(text, TOOLTIP_HASH_START); }

}  // namespace folvin::ui
