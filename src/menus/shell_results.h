#pragma once
// What the menu thread's commands leave for the UI thread once the menu may have closed: a message to
// show, text to put on the clipboard (which only the UI thread may touch), a folder it created (to be
// focused and renamed), folders to open in the pane. A process-wide slot, drained on the next wake.
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace folvin::menus {

struct ShellNotice {
    std::string text;  // in the language of the moment it was made
};
struct ShellClipboardText {
    std::string text;
};
struct ShellFolderCreated {
    std::filesystem::path path;
};
// Folders "Open" was given: the program shows them itself, in the pane.
struct ShellOpenFolders {
    std::vector<std::filesystem::path> folders;
};
using ShellResult = std::variant<ShellNotice, ShellClipboardText, ShellFolderCreated, ShellOpenFolders>;

void push_shell_result(ShellResult result);
// Moves every result out, oldest first.
std::vector<ShellResult> take_shell_results();

}  // namespace folvin::menus
