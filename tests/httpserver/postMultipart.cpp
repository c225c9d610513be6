/*
 * Feeds multipart/form-data bodies to the parser and compares the events it raises with lists
 * written by hand. Whole bodies go through TpostFeed, which is built from a mode, a declared body
 * length and a boundary: read() takes bytes and returns a step, lines() gives the events as text,
 * and buffer holds what is not yet consumed. The bodies table drives one test that cuts the input
 * in two at every position, and its first row drives one that feeds single bytes; both finish with
 * checkConsistency. Part headers are tested apart from this, by calling readPartHeader directly.
 */
#include "httpserver/multipart.h"
#include "postFeed.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

const std::string boundary = "--AaB03x";
const std::string nextRequest = "GET /next HTTP/1.1\r\n\r\n";

// The line break after the value belongs to the boundary that follows it, so the text appended
// next has to begin with a boundary. The value "abc" is thus reported as 3 bytes, not 5.
std::string part(std::string_view disposition, std::string_view value) {
    return boundary + "\r\nContent-Disposition: form-data; " + std::string(disposition) + "\r\n\r\n" +
           std::string(value) + "\r\n";
}

const std::string closing = boundary + "--\r\n";

struct TbodyCase {
    const char* what;
    std::string body;
    std::vector<std::string> events;
};

// The unfinished part shows how the held-back tail is counted: its value has 25 bytes, part() adds
// a line break to make 27, and 27 less the 9 held back leaves the 18 bytes "some data that nev".
// No end event follows there, but the post still ends, because the declared length is used up.
const std::vector<TbodyCase> bodies = {
    {"a field and a file; the data holds near-boundaries",
     part("name=\"title\"", "Holiday") +
         part("name=\"pics\"; filename=\"beach.txt\"", "sand -- sea\r\n--AaB03 no\r\n--AaB0x") + closing,
     {"field title=Holiday", "begin pics [beach.txt]", "data sand -- sea\r\n--AaB03 no\r\n--AaB0x", "end 32",
      "post end"}},
    {"an empty file part",
     part("name=\"f\"; filename=\"empty.bin\"", "") + closing,
     {"begin f [empty.bin]", "data ", "end 0", "post end"}},
    {"a quoted file name with ';', doubled quotes and a backslash path",
     part("name=\"up\"; filename=\"C:\\dir\\a;b \"\"x\"\".txt\"", "abc") + closing,
     {"begin up [a;b \"x\".txt]", "data abc", "end 3", "post end"}},
    {"two files back to back, with a part header of two lines",
     boundary +
         "\r\nContent-Disposition: form-data; name=\"a\"; filename=\"/home/u/1.txt\"\r\n"
         "Content-Type: text/plain\r\n\r\none\r\n" +
         part("name=\"b\"; filename=\"2.txt\"", "\r\ntwo\r\n") + closing,
     {"begin a [1.txt]", "data one", "end 3", "begin b [2.txt]", "data \r\ntwo\r\n", "end 7", "post end"}},
    {"no closing boundary: the last part never ends",
     part("name=\"f\"; filename=\"cut.txt\"", "some data that never ends"),
     // The held-back tail (boundary length + 1 bytes) is never handed over.
     {"begin f [cut.txt]", "data some data that nev", "post end"}},
    {"a closing boundary that ends the body without a line break",
     part("name=\"f\"; filename=\"x\"", "last") + boundary + "--",
     {"begin f [x]", "data last", "end 4", "post end"}},
    {"preamble, a part without disposition after a field, an empty field, an epilogue",
     "preamble\r\n" + part("name=\"a\"", "1") + boundary + "\r\nContent-Type: text/plain\r\n\r\nignored\r\n" +
         part("name=\"b\"", "") + closing + "epilogue\r\n",
     {"field a=1", "field b=", "post end"}},
    {"an empty file name makes a field",
     part("name=\"file\"; filename=\"\"", "") + closing,
     {"field file=", "post end"}},
};

// What every body must show however it is cut: file data is handed over once, in order, as the
// part's own bytes (partStart and partSize tell where they are); an empty chunk comes only as a
// part's last; nothing of the next request is consumed.
void checkConsistency(const TbodyCase& c, const TpostFeed& f) {
    // Chunks are joined here from a part's begin event to its end event, so the checks at the end
    // do not depend on how the data was cut.
    std::string data;
    std::int64_t start = -1;
    for (std::size_t i = 0; i < f.seen.size(); ++i) {
        const TpostSeen& s = f.seen[i];
        if (s.event == evUploadFileBegin) {
            EXPECT_EQ(s.data, "");
            data.clear();
            start = s.partStart;
        } else if (s.event == evUploadFileData) {
            // Looking one event ahead tells whether this chunk is the part's last, the one place
            // where an empty chunk is allowed. An empty file depends on it: its single chunk has
            // no bytes.
            const bool last = i + 1 < f.seen.size() && f.seen[i + 1].event == evUploadFileEnd;
            EXPECT_TRUE(last || !s.data.empty()) << "empty chunk in the middle of a part";
            data += s.data;
        } else if (s.event == evUploadFileEnd) {
            EXPECT_EQ(s.partSize, static_cast<std::int64_t>(data.size()));
            // partStart counts from the first byte of the body. If an end came with no begin
            // before it, start would still be -1 and substr would throw, which fails the test too.
            EXPECT_EQ(c.body.substr(static_cast<std::size_t>(start), data.size()), data);
        }
    }
    // This holds only after the caller has fed the next request as well, so both tests do that
    // before they call here.
    EXPECT_EQ(f.buffer, nextRequest);
}

TEST(Multipart, BodiesCutAtEveryPositionIntoTwoReads) {
    for (const TbodyCase& c : bodies) {
        SCOPED_TRACE(c.what);
        const std::string input = c.body + nextRequest;
        // Both ends are included, so one of the two reads is empty at cut 0 and at the full size.
        // Cuts beyond the body split the next request instead.
        for (std::size_t cut = 0; cut <= input.size(); ++cut) {
            SCOPED_TRACE(cut);
            // The declared length covers the body alone; the bytes of nextRequest behind it must
            // stay in the buffer.
            TpostFeed f(pmMultipart, static_cast<std::int64_t>(c.body.size()), boundary);
            f.read(input.substr(0, cut));
            f.read(input.substr(cut));
            ASSERT_EQ(f.step, bsEnded);
            ASSERT_EQ(f.lines(), c.events);
            checkConsistency(c, f);
        }
    }
}

TEST(Multipart, ByteByByteHoldsBackOnlyWhatMayBeABoundary) {
    // The row is chosen by position, and the loop below waits for its file name "beach.txt".
    // Moving another row to the front would leave the size check without effect.
    const TbodyCase& c = bodies[0];
    TpostFeed f(pmMultipart, static_cast<std::int64_t>(c.body.size()), boundary);
    for (char byte : c.body) {
        f.read(std::string_view(&byte, 1));
        // Until a whole boundary has arrived, the file data waits for nothing else.
        if (f.post.filename == "beach.txt" && f.buffer.find(boundary) == std::string::npos) {
            EXPECT_LE(f.buffer.size(), boundary.size() + 1);
        }
    }
    f.read(nextRequest);
    EXPECT_EQ(f.lines(), c.events);
    checkConsistency(c, f);
}

TEST(Multipart, EndsOnlyAtTheClosingBoundaryWhenLengthSaysMore) {
    // A declared length longer than the body: the closing boundary still ends it at once.
    const std::string body = part("name=\"a\"", "1") + closing;
    // The 100 bytes promised beyond the body are not sent, so an end reported here can come from
    // the closing boundary alone.
    TpostFeed f(pmMultipart, static_cast<std::int64_t>(body.size()) + 100, boundary);
    EXPECT_EQ(f.read(body), bsEnded);
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"field a=1", "post end"}));
    EXPECT_EQ(f.buffer, "");
}

TEST(Multipart, FieldValueBeyondTheBoundIsRefused) {
    // The limit itself is still accepted; one byte more is refused.
    for (std::size_t size : {maxFieldValue, maxFieldValue + 1}) {
        SCOPED_TRACE(size);
        const std::string body = part("name=\"big\"", std::string(size, 'v')) + closing;
        TpostFeed f(pmMultipart, static_cast<std::int64_t>(body.size()), boundary);
        TbodyStep step = bsReading;
        // Feeding stops as soon as the step is no longer bsReading, because the refusal may come
        // before the whole body has been sent.
        for (std::size_t at = 0; at < body.size() && step == bsReading; at += 65536)
            step = f.read(std::string_view(body).substr(at, 65536));
        EXPECT_EQ(step, size == maxFieldValue ? bsEnded : bsTooLarge);
    }
}

TEST(Multipart, PartHeaders) {
    // "keep" as an expected value means that the header must leave that variable untouched. An
    // empty file name differs from that: "dir/" has nothing after its last slash, so filename is
    // set to "".
    struct Tcase {
        const char* header;
        const char* varname;
        const char* filename;
    } cases[] = {
        {"Content-Disposition: form-data; name=\"a\"; filename=\"C:\\dir\\a.txt\"", "a", "a.txt"},
        {"content-disposition: FORM-DATA; NAME=a; FileName=../../etc/passwd", "a", "passwd"},
        {"Content-Disposition: form-data; name=\"x;y\"; filename=\"dir/\"", "x;y", ""},
        {"Content-Disposition:form-data;name = \"spaced\" ;filename= \"f \"", "spaced", "f "},
        {"Content-Disposition: form-data; name=\"say \"\"hi\"\"\"; filename=\"open", "say \"hi\"", "open"},
        {"Content-Disposition: attachment; name=\"no\"; filename=\"no\"", "keep", "keep"},
        {"Content-Type: text/plain\r\nX: form-data; name=no", "keep", "keep"},
        {"Content-Disposition: form-data; name; filename*=UTF-8''x", "keep", "keep"},
        {"Content-Type: text/plain\r\nContent-Disposition: form-data; name=late\r\n", "late", "keep"},
    };
    for (const Tcase& c : cases) {
        SCOPED_TRACE(c.header);
        // Both start from a marker value, which makes an attribute that was not found
        // distinguishable from one that was found empty.
        std::string varname = "keep", filename = "keep";
        readPartHeader(c.header, varname, filename);
        EXPECT_EQ(varname, c.varname);
        EXPECT_EQ(filename, c.filename);
    }
}

} // namespace
} // namespace kiv
