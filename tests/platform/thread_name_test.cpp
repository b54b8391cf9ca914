/*
 * Checks the shortened name a thread gets in the operating system, first as plain string work and
 * then read back from inside running threads.
 */
#include <gtest/gtest.h>

#include <future>
#include <pthread.h>

#include "platform/thread_name.h"

using namespace folvin;

TEST(ThreadName, OsCopyKeepsFifteenBytesOnCharacterBoundaries) {
    struct Case {
        std::string name, os;
    };
    // Linux takes 15 bytes and a terminating NUL. Six 3-byte characters make 18 bytes, of which
    // five fill the 15 exactly. After 14 ASCII bytes another such character would reach 17, so it
    // is dropped whole.
    const Case cases[] = {
        {"gpu-warmup", "gpu-warmup"},
        {"stress-toggle", "stress-toggle"},
        {"123456789012345", "123456789012345"},
        {"folder-thumb-scan", "folder-thumb-sc"},
        {"pdf-preview-decode", "pdf-preview-dec"},
        // "文件" is 6 bytes; 14 bytes of ASCII then a 3-byte character must not be split.
        {"abcdefghijklmn\xe6\x96\x87", "abcdefghijklmn"},
        {"\xe6\x96\x87\xe6\x96\x87\xe6\x96\x87\xe6\x96\x87\xe6\x96\x87\xe6\x96\x87",
         "\xe6\x96\x87\xe6\x96\x87\xe6\x96\x87\xe6\x96\x87\xe6\x96\x87"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::os_thread_name(c.name), c.os) << c.name;
}

TEST(ThreadName, SpawnedThreadCarriesItsShortenedName) {
    // The test does not join this thread; the future hands the name over and makes the test wait
    // for it.
    std::promise<std::string> named;
    auto got = named.get_future();
    ASSERT_TRUE(platform::spawn_named_thread("folder-thumb-scan", [&named] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        named.set_value(buf);
    }));
    EXPECT_EQ(got.get(), "folder-thumb-sc");
}

TEST(ThreadName, StartedThreadIsNamedAndJoinedByTheCaller) {
    std::string name;
    auto thread = platform::start_named_thread("pool-start", [&name] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
    });
    ASSERT_TRUE(thread.has_value());
    ASSERT_TRUE(thread->joinable());
    // The thread writes name without a lock, so it may be read only after this join.
    thread->join();
    EXPECT_EQ(name, "pool-start");
}
