// Folder change events against a real folder: what one read of the queue names, and where it stops
// naming.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/folder_events.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using Events = platform::FolderEvents;

// Items made while nobody reads the queue all wait there, so one read takes them together however
// slowly the machine made them: up to the limit they are named, past it only `many` is told (or,
// should the system's queue overflow first, that events were lost; either way nothing is named).
TEST(FolderEvents, PastTheMostItemsOfOneReadNoneIsNamed) {
    const std::pair<std::size_t, bool> cases[] = {{Events::MAX_ITEMS, false}, {Events::MAX_ITEMS + 1, true}};
    for (const auto& [count, many] : cases) {
        SCOPED_TRACE(count);
        TempDir d;
        auto events = Events::create();
        ASSERT_TRUE(events) << events.error();
        const auto id = events->watch(d.path);
        ASSERT_TRUE(id);
        for (std::size_t i = 0; i < count; ++i) {
            const int fd = ::open((d.path / ("f" + std::to_string(i))).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        std::map<int, Events::Changes> into;
        const Events::Seen seen = events->wait(std::chrono::milliseconds(0), into);
        if (seen == Events::Seen::lost) {
            EXPECT_TRUE(many) << "the system dropped events below the limit";
            continue;
        }
        ASSERT_EQ(seen, Events::Seen::changes);
        ASSERT_TRUE(into.contains(*id));
        const Events::Changes& c = into.at(*id);
        EXPECT_TRUE(c.names);
        EXPECT_FALSE(c.ended);
        EXPECT_EQ(c.many, many);
        EXPECT_EQ(c.items.size(), many ? 0u : count);
        EXPECT_TRUE(c.renamed.empty());
    }
}

}  // namespace
}  // namespace folvin::test
