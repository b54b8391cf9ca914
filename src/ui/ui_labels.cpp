/*
 * Turns the interface's fixed marks and translated texts into shaped labels through a shaper the
 * caller supplies. UiLabels::build shapes the marks that are the same in both languages, then
 * passes the same object to rebuild_view_labels. That function can also run alone, overwriting
 * just the name header, view names and PDF prompts with what tr returns at that moment.
 */
#include "ui/ui_labels.h"

#include <string>

#include "settings/i18n.h"

namespace folvin::ui {

// The position here becomes the index in UiLabels::view_names, 0 for Details to 6 for Columns, so
// reordering changes what each index shows.
std::array<std::string_view, 7> view_name_texts() {
    using settings::tr;
    return {tr("详细列表", "Details"),       tr("小图标", "Small Icons"), tr("中图标", "Medium Icons"),
            tr("大图标", "Large Icons"),     tr("超大图标", "Extra Large Icons"), tr("画廊", "Gallery"),
            tr("分栏", "Columns")};
}

std::array<std::string_view, 3> pdf_prompt_texts() {
    using settings::tr;
    return {tr("此 PDF 已加密，请输入密码", "This PDF is encrypted — enter password"),
            tr("密码错误，请重试", "Wrong password — try again"), tr("输入密码后回车", "Type password, then Enter")};
}

void rebuild_view_labels(UiLabels& labels, const TextShaper& shaper) {
    labels.name_header = shaper(settings::tr("名称", "Name"));
    auto views = view_name_texts();
    for (std::size_t i = 0; i < views.size(); ++i) labels.view_names[i] = shaper(views[i]);
    auto prompts = pdf_prompt_texts();
    for (std::size_t i = 0; i < prompts.size(); ++i) labels.pdf_prompts[i] = shaper(prompts[i]);
}

UiLabels UiLabels::build(const TextShaper& shaper) {
    UiLabels l;
    l.ellipsis = shaper("…");
    l.arrow_up = shaper("↑");
    l.arrow_down = shaper("↓");
    l.check = shaper("✓");
    l.chevron_right = shaper("▸");
    l.chevron_down = shaper("▾");
    l.search = shaper("⌕");
    l.menu = shaper("≡");
    l.download = shaper("⇣");
    l.close = shaper("×");
    l.plus = shaper("+");
    l.arrow_left = shaper("←");
    l.arrow_right = shaper("→");
    for (int d = 0; d < 10; ++d) l.digits[static_cast<std::size_t>(d)] = shaper(std::to_string(d));
    l.slash = shaper("/");
    rebuild_view_labels(l, shaper);
    return l;
}

}  // namespace folvin::ui
