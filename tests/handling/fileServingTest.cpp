#include "handling/fileServing.h"

#include "options/settings.h"
#include "options/statistics.h"
#include "scripting/events.h"
#include "servingFixture.h"
#include "util/dates.h"
#include "util/files.h"
#include "util/masks.h"
#include "vfs/tree.h"
#include "vfs/vfsCompression.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace kiv {
namespace {

TEST(MimeType, UserTableFirstThenBuiltInThenFallback) {
    const std::vector<std::string> user = {"*.txt", "text/x-mine", "*.svg", "image/svg+xml", "odd"};
    struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"notes.txt", "text/x-mine"}, {"logo.svg", "image/svg+xml"}, {"PHOTO.JPE", "image/jpeg"},
        {"page.HTML", "text/html"},   {"style.css", "text/css"},     {"archive.zip", "fallback/x"},
        {"odd", "fallback/x"}, // a mask without a type is no row
    };
    for (auto& c : cases)
        EXPECT_EQ(mimeTypeIn(user, c.name, "fallback/x"), c.type) << c.name;
}

// The options start with the built-in table as the user's: names are matched by their endings.
TEST(MimeType, BuiltInTableAsTheUsersOwn) {
    struct {
        const char* name;
        const char* type;
    } cases[] = {
        {".png", "image/png"},   {"a.png.txt", "text/plain"}, {"x.Js", "text/javascript"},
        {"jpeg", "fallback/x"},  {"a.jpg.zip", "fallback/x"}, {"", "fallback/x"},
        {"b.MPG", "video/mpeg"},
    };
    for (auto& c : cases)
        EXPECT_EQ(mimeTypeIn(builtinMimeTypes(), c.name, "fallback/x"), c.type) << c.name;
}

// The mask lists of the options (mime types, open in browser, no-count masks) decide by their
// patterns one by one, whichever way the list is walked: the answer is that of trying each.
TEST(MaskLists, MatchAsTheirPatternsOneByOne) {
    auto byPatterns = [](std::string_view mask, std::string_view name) {
        size_t inversions = mask.find_first_not_of('\\');
        inversions = inversions == std::string_view::npos ? mask.size() : inversions;
        mask.remove_prefix(inversions);
        bool any = mask.empty();
        for (size_t from = 0; !mask.empty() && from <= mask.size();) {
            size_t sep = std::min(mask.find(';', from), mask.size());
            any = any || wildcardMatch(mask.substr(from, sep - from), name, true) > 0;
            from = sep + 1;
        }
        return any != (inversions % 2 != 0);
    };
    std::mt19937 random(7);
    auto pick = [&](std::string_view letters, size_t most) {
        std::string out(random() % (most + 1), ' ');
        for (char& c : out)
            c = letters[random() % letters.size()];
        return out;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string mask = pick("\\ab.A*?;;*", 7), name = pick("abAB.", 5);
        ASSERT_EQ(fileMaskMatch(mask, name), byPatterns(mask, name))
            << "mask '" << mask << "' name '" << name << "'";
        ASSERT_EQ(TcompiledFileMask(mask).matches(name), byPatterns(mask, name))
            << "compiled mask '" << mask << "' name '" << name << "'";
    }
}

TEST(DownloadName, ScriptOutputIsMadeSafeForTheHeader) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  report.pdf \r\n", "report.pdf"},
        {"a/b\\c.txt", "a_b\\c.txt"},
        {"x\t\"y\"*?<>|.txt", "x_y______.txt"},
        {"line\x01"
         "break",
         "line_break"},
        {"\t\r\n", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(cleanDownloadName(c.in), c.out) << c.in;
}

TEST(Gzip, OldBrowsersAreTheFourToSixOnes) {
    for (const char* agent : {"MSIE 4.01", "MSIE 5.5", "MSIE 6.0"})
        EXPECT_TRUE(isOldGzipBrowser(agent)) << agent;
    for (const char* agent : {"MSIE 7.0", "MSIE 8.0", "msie 6.0", "MSIE 6", "Opera/9.80", ""})
        EXPECT_FALSE(isOldGzipBrowser(agent)) << agent;
}

class FileServing : public ServingServer {};

TEST_F(FileServing, HeaderLinesComeInTheirOrder) {
    const std::string date = httpDate(fileModifiedUTC((dir / "a.txt").string()));
    const std::string reply = fetch("/share/a.txt");
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n"
                     "Accept-Ranges: bytes\r\nContent-Disposition: filename=\"a.txt\";\r\n"
                     "Last-Modified: " +
                         date + "\r\n\r\n" + std::string(1000, 'a'));
}

TEST_F(FileServing, NotModifiedOnlyForTheExactDate) {
    const std::string first = fetch("/share/a.txt");
    const std::string date = headerValue(first, "Last-Modified");
    ASSERT_FALSE(date.empty());

    TrawClient& c = client();
    ASSERT_TRUE(request(c, "/share/a.txt", "If-Modified-Since: " + date + "\r\n"));
    EXPECT_EQ(c.readUntilClose(), "HTTP/1.1 304 \r\nAccept-Ranges: bytes\r\n\r\n");
    EXPECT_TRUE(c.peerClosed());

    std::string otherCase = date;
    otherCase[1] = char(std::toupper(otherCase[1])); // "MON," for "Mon,"
    const std::string full = fetch("/share/a.txt", "If-Modified-Since: " + otherCase + "\r\n");
    EXPECT_TRUE(full.starts_with("HTTP/1.1 200 OK\r\n")) << full;
    EXPECT_EQ(bodyOf(full).size(), 1000u);
}

TEST_F(FileServing, ARangeHoldsOnlyForTheVersionItNames) {
    const std::string date = headerValue(fetch("/share/a.txt"), "Last-Modified");
    ASSERT_FALSE(date.empty());
    const struct {
        std::string ifRange;
        const char* status;
        size_t bodySize;
    } cases[] = {
        {"", "HTTP/1.1 206 Partial Content\r\n", 10},
        {date, "HTTP/1.1 206 Partial Content\r\n", 10},
        {"Tue, 01 Jan 2019 00:00:00 GMT", "HTTP/1.1 200 OK\r\n", 1000},
        {"\"an-entity-tag\"", "HTTP/1.1 200 OK\r\n", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ifRange);
        const std::string reply =
            fetch("/share/a.txt",
                  "Range: bytes=10-19\r\n" + (c.ifRange.empty() ? "" : "If-Range: " + c.ifRange + "\r\n"));
        EXPECT_TRUE(reply.starts_with(c.status)) << reply.substr(0, 200);
        EXPECT_EQ(bodyOf(reply).size(), c.bodySize);
    }
}

TEST_F(FileServing, DispositionForms) {
    struct {
        const char* path;
        const char* openInBrowser;
        bool ifMime;
        bool noDisposition;
        const char* headers;
        const char* disposition; // nullptr: no such line
    } cases[] = {
        {"/share/b.zip", "*.txt", false, false, "", "attachment; filename=\"b.zip\";"},
        {"/share/a.txt", "", true, false, "", "filename=\"a.txt\";"},
        {"/share/a.txt", "", false, false, "", "attachment; filename=\"a.txt\";"},
        {"/share/a.txt", "*.txt", false, true, "", nullptr},
        {"/share/b.zip", "", false, true, "", "attachment; filename=\"b.zip\";"},
        {"/share/my%20file.bin", "", false, false,
         "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; X)\r\nAccept: */*\r\n",
         "attachment; filename=\"my%20file.bin\";"},
        {"/share/my%20file.bin", "", false, false,
         "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; X)\r\nAccept: text/*\r\n",
         "attachment; filename=\"my file.bin\";"},
    };
    for (auto& c : cases) {
        settings().openInBrowser = c.openInBrowser;
        settings().inBrowserIfMime = c.ifMime;
        noContentDisposition() = c.noDisposition;
        bool found = false;
        const std::string value = headerValue(fetch(c.path, c.headers), "Content-Disposition", &found);
        EXPECT_EQ(found, c.disposition != nullptr) << c.path;
        if (c.disposition) {
            EXPECT_EQ(value, c.disposition) << c.path << " " << c.openInBrowser;
        }
    }
    EXPECT_EQ(headerValue(fetch("/share/b.zip"), "Content-Type"), "application/octet-stream");
}

// The tables are kept split between requests; any change of the setting, a whole new table or
// one entry edited in place, is seen by the next request.
TEST_F(FileServing, TypesFollowTheUsersTableAsItChanges) {
    auto typeOf = [&](const char* path) { return headerValue(fetch(path), "Content-Type"); };
    EXPECT_EQ(typeOf("/share/a.txt"), "text/plain");
    settings().userMimeTypes = {"*.txt", "text/x-notes"};
    EXPECT_EQ(typeOf("/share/a.txt"), "text/x-notes");
    settings().userMimeTypes[1] = "text/x-other";
    EXPECT_EQ(typeOf("/share/a.txt"), "text/x-other");
    settings().userMimeTypes[0] = "*.zip";
    EXPECT_EQ(typeOf("/share/a.txt"), "text/plain"); // the built-in table again
    EXPECT_EQ(typeOf("/share/b.zip"), "text/x-other");
    settings().userMimeTypes = builtinMimeTypes();
    EXPECT_EQ(typeOf("/share/b.zip"), "application/octet-stream");
}

TEST_F(FileServing, LastModifiedFollowsTheFile) {
    const std::string before = headerValue(fetch("/share/a.txt"), "Last-Modified");
    std::filesystem::last_write_time(dir / "a.txt", std::filesystem::last_write_time(dir / "a.txt") -
                                                        std::chrono::hours(49));
    const std::string after = headerValue(fetch("/share/a.txt"), "Last-Modified");
    EXPECT_NE(after, before);
    EXPECT_EQ(after, httpDate(fileModifiedUTC((dir / "a.txt").string())));
}

TEST_F(FileServing, ANameOnDiskCannotBreakTheHeader) {
    writeFile(dir / "say \"hi\"\r\nSet-Cookie: x=1.bin", "x");
    const std::string reply = fetch("/share/say%20%22hi%22%0D%0ASet-Cookie:%20x=1.bin");
    EXPECT_EQ(headerValue(reply, "Content-Disposition"),
              "attachment; filename=\"say _hi_Set-Cookie: x=1.bin\";");
    bool found = true;
    headerValue(reply, "Set-Cookie", &found);
    EXPECT_FALSE(found);
}

TEST_F(FileServing, DownloadNameScriptChoosesACleanName) {
    std::vector<std::string> events;
    servingHooks().eventScript = [&](std::string_view name, TconnData&) {
        events.emplace_back(name);
        return std::string("\treports/2024 \"final\".pdf\r\n");
    };
    settings().openInBrowser = "";
    EXPECT_EQ(headerValue(fetch("/share/b.zip"), "Content-Disposition"),
              "attachment; filename=\"reports_2024 _final_.pdf\";");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "download name");
}

TEST_F(FileServing, CompletedDownloadsAreCounted) {
    const uint32_t before = theStatistics().downloadsTotal;
    std::vector<std::string> events;
    servingHooks().eventScript = [&](std::string_view name, TconnData&) {
        events.emplace_back(name);
        return std::string();
    };
    fetch("/tree.bin");
    fetch("/tree.bin", "Range: bytes=3000-\r\n"); // reads to the end
    fetch("/tree.bin", "Range: bytes=0-99\r\n");  // stops before it
    fetch("/share/a.txt");
    TrawClient& head = client();
    ASSERT_TRUE(request(head, "/tree.bin", "", "HEAD"));
    head.readUntil("\r\n\r\n");
    runFor(mainLoop(), std::chrono::milliseconds(50));

    EXPECT_EQ(treeFile->downloads, 2);
    EXPECT_EQ(vfs().downloadsByPath[(dir / "a.txt").string()], 1);
    EXPECT_EQ(theStatistics().downloadsTotal, before + 3);
    EXPECT_EQ(std::count(events.begin(), events.end(), "download completed"), 3);
}

TEST_F(FileServing, OldWgetIsDisconnectedAfterTheDownload) {
    for (const char* agent : {"Wget/1.9", "Wget/1.12"}) {
        TrawClient& c = client();
        ASSERT_TRUE(request(c, "/tree.bin", std::string("User-Agent: ") + agent + "\r\n"));
        EXPECT_EQ(bodyOf(readReply(c)).size(), 4000u);
        runFor(mainLoop(), std::chrono::milliseconds(100));
        c.readAvailable();
        EXPECT_EQ(c.peerClosed(), std::string_view(agent) == "Wget/1.9") << agent;
    }
}

TEST_F(FileServing, TextRepliesGuessTheirType) {
    struct {
        const char* query;
        const char* type;
    } cases[] = {
        {"%3Cp%3Ehi", "text/html"},
        {"%20%0D%0A%3Cb%3E", "text/html"},
        {"a%3Cb%3E", "text/plain"},
        {"plain", "text/plain"},
    };
    for (auto& c : cases)
        EXPECT_EQ(headerValue(fetch(std::string("/text?t=") + c.query), "Content-Type"), c.type) << c.query;
}

TEST_F(FileServing, PagesAreCompressedUnlessTheBrowserIsOldAndThePageSmall) {
    std::string text;
    for (int i = 0; text.size() < 1500; ++i)
        text += "word" + std::to_string(i * 7919 % 1000) + " ";
    tpl.setText("[big]\n" + text);
    const std::string gzip = "Accept-Encoding: deflate, GZIP\r\n";
    struct {
        const char* agent;
        std::string headers;
        bool compressed;
    } cases[] = {
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows)", gzip, false},
        {"Mozilla/4.0 (compatible; MSIE 8.0; Windows)", gzip, true},
        {"curl/8.0", gzip, true},
        {"curl/8.0", "", false},
    };
    for (auto& c : cases) {
        const std::string reply =
            fetch("/page/big", "User-Agent: " + std::string(c.agent) + "\r\n" + c.headers);
        const std::string body = bodyOf(reply);
        EXPECT_EQ(headerValue(reply, "Content-Encoding") == "gzip", c.compressed) << c.agent;
        const auto plain = c.compressed ? gzipDecompress(body, 1 << 20) : std::optional(body);
        ASSERT_TRUE(plain) << c.agent;
        EXPECT_TRUE(*plain == text) << c.agent;
    }
    settings().compressedBrowsing = false;
    EXPECT_EQ(headerValue(fetch("/page/big", gzip), "Content-Encoding"), "");
}

} // namespace
} // namespace kiv
