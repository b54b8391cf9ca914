/*
 * Builds small PDF files as strings, each page one filled rectangle of a single colour, and
 * encrypts files by running qpdf. The page makers number their objects by formula, so that the
 * page tree can name pages not yet written. The writer notes where each object starts as it is
 * appended, and the cross-reference table is made from those positions at the end.
 */
#include "support/pdf_makers.h"

#include <cstdio>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace folvin::test {

namespace {

// %g drops trailing zeros (612.0 gives "612") and keeps six significant digits; from 1e6 up it
// switches to an exponent, which PDF number syntax does not have.
std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

struct Writer {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // Byte position of each object by id; slot 0 stands for the head of the free list, which
    // `finish` writes itself.
    std::vector<std::size_t> offsets{0};

    // The position is taken before the text is appended, so it points at the "N 0 obj" line. A
    // skipped id keeps offset 0 yet is listed as in use, so ids should leave no gaps.
    void object(std::size_t id, const std::string& body) {
        if (offsets.size() <= id) offsets.resize(id + 1, 0);
        offsets[id] = out.size();
        out += std::to_string(id) + " 0 obj\n" + body + "\nendobj\n";
    }
    std::string finish(std::size_t root) {
        const std::size_t xref = out.size();
        out += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
        char line[32];
        for (std::size_t i = 1; i < offsets.size(); ++i) {
            // Each entry must be exactly 20 bytes, as readers find entries by multiplication: 10
            // digits, a space, 5 digits, a space, "n", a space and the newline.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root " + std::to_string(root) +
               " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }
};

std::string content_for(const PdfPage& p) {
    return num(p.colour[0]) + " " + num(p.colour[1]) + " " + num(p.colour[2]) + " rg 0 0 " + num(p.width) + " " +
           num(p.height) + " re f\n";
}

// The length counts only `data`, which should end in a newline so that "endstream" starts its own
// line; `content_for` sees to that.
std::string stream(const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "endstream";
}

}  // namespace

std::string make_pdf(const std::vector<PdfPage>& pages) {
    Writer w;
    std::string kids;
    // Page i is object 3 + 2i and its content 4 + 2i, so the second page is 5 with content 6; the
    // loop below must use the same numbers.
    for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PdfPage& p = pages[i];
        w.object(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(p.width) + " " + num(p.height) +
                                "] /Rotate " + std::to_string(p.rotate) + " /Contents " + std::to_string(4 + 2 * i) +
                                " 0 R >>");
        w.object(4 + 2 * i, stream(content_for(p)));
    }
    return w.finish(1);
}

// Keeps large page counts small by letting the pages share content object 3. `last` replaces the
// final page rather than adding one: with n = 3 the pages are 4, 5 and 6, and its own content is
// object 7. `rotate` is not written here.
std::string make_pdf_pages(std::size_t n, PdfPage page, std::optional<PdfPage> last) {
    Writer w;
    std::string kids;
    kids.reserve(n * 12);
    for (std::size_t i = 0; i < n; ++i) kids += std::to_string(4 + i) + " 0 R ";
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    w.object(3, stream(content_for(page)));
    auto body = [](const PdfPage& p, std::size_t contents) {
        return " /MediaBox [0 0 " + num(p.width) + " " + num(p.height) + "] /Contents " + std::to_string(contents) +
               " 0 R >>";
    };
    const std::string shared = body(page, 3);
    for (std::size_t i = 0; i < n; ++i) {
        const bool other = last && i + 1 == n;
        w.object(4 + i, "<< /Type /Page /Parent 2 0 R" + (other ? body(*last, 4 + n) : shared));
    }
    if (last && n > 0) w.object(4 + n, stream(content_for(*last)));
    return w.finish(1);
}

bool have_qpdf() { return ::access("/usr/bin/qpdf", X_OK) == 0; }

bool qpdf_encrypt(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& user,
                  const std::string& owner) {
    if (!have_qpdf()) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::execl("/usr/bin/qpdf", "qpdf", "--encrypt", user.c_str(), owner.c_str(), "256", "--", in.c_str(), out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A failed exec ends the child with 127, so it reads as false like any other non-zero status
    // from qpdf.
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace folvin::test
