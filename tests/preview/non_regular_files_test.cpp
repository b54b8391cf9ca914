// Files that are no regular files, named like pictures, texts and documents: a FIFO with no writer,
// or a link to one, fails every decoder at once instead of holding its worker until a writer comes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "preview/image_decode.h"
#include "preview/pdf_decode.h"
#include "preview/text_decode.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `decode` on another thread; true when it returned within 5 s. A decode still waiting then is
// let go by opening the FIFO's other end once.
bool returns_soon(const fs::path& fifo, const std::function<bool()>& decode, bool& failed) {
    auto done = std::async(std::launch::async, decode);
    if (done.wait_for(5s) == std::future_status::ready) {
        failed = !done.get();
        return true;
    }
    const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (w >= 0) ::close(w);
    done.wait();
    return false;
}

TEST(SpecialFiles, EveryDecoderFailsAFifoAtOnce) {
    TempDir dir;
    const fs::path fifo = dir.path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> decode;  // true: something was decoded
    };
    const Case cases[] = {
        {"x.png", [](const fs::path& p) { return preview::decode_image_file(p, 256).has_value(); }},
        {"x.txt",
         [](const fs::path& p) { return preview::text_preview_decode(1, p, std::nullopt).status != preview::TextStatus::failed; }},
        {"x.pdf", [](const fs::path& p) { return preview::render_pdf_file(p, std::nullopt, 256, 0).pixels.has_value(); }},
    };
    for (const Case& c : cases) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (link ? " (a link to the FIFO)" : " (the FIFO)"));
            const fs::path named = dir.path / (std::string(link ? "link-" : "fifo-") + c.name);
            if (link) {
                fs::create_symlink(fifo, named);
            } else {
                ASSERT_EQ(::mkfifo(named.c_str(), 0600), 0);
            }
            bool failed = false;
            EXPECT_TRUE(returns_soon(link ? fifo : named, [&] { return c.decode(named); }, failed));
            EXPECT_TRUE(failed);
        }
    }
}

}  // namespace
}  // namespace folvin::test
