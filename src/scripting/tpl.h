#pragma once
// Templates: a plain text divided into named sections by header lines such as "[file=folder]"
// or "[style.css|no log]". Every page and every event script comes from one. A template may
// overlay a parent (a folder's diff template over the main template): lookups that find nothing
// here continue in the parent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv {

struct TtplSection {
    std::string name; // compared ignoring case; "" is the main section
    std::string text;
    bool noLog = false;     // a request answered with it is not logged
    bool isPrivate = false; // it cannot be requested directly by URL
};

class Ttpl {
public:
    // The parent is not owned and must outlive this template.
    explicit Ttpl(std::string_view text = {}, Ttpl* parent = nullptr);

    // Replaces everything with a new text (a leading UTF-8 byte-order mark is dropped).
    void setText(std::string_view text);
    void setParent(Ttpl* parent);
    Ttpl* parent() const { return parent_; }

    // The section's text here, even if empty; else the parent's; else "".
    const std::string& sectionText(std::string_view name);
    // The section here unless it is missing or blank, else the parent's: a blank override must
    // not hide an inherited page.
    const TtplSection* findSection(std::string_view name);
    bool hasSection(std::string_view name);
    // The text of the section serving an extension such as ".jpg" ("file.jpg"), here or up the
    // parent chain; "" when none does.
    const std::string& textForExtension(std::string_view extension);
    // The translation of `key` from "special:strings", or the parent's when empty here.
    std::string stringFor(std::string_view key);
    std::vector<std::string> sectionNames() const;

    const std::string& source() const { return source_; }
    bool isUtf8() const { return utf8; }

private:
    std::string source_;
    std::string lastExtension;
    int lastExtensionIndex = -1;
    std::string lastSectionName;
    int lastSectionIndex = -1;
    std::vector<std::pair<std::string, int>> extensionIndex;
    std::optional<std::vector<std::pair<std::string, std::string>>> strings;
    bool utf8 = false;
    Ttpl* parent_ = nullptr;
    std::vector<TtplSection> sections;

    void parse(std::string_view text);
    void store(std::string_view header, std::string_view body);
    int indexOf(std::string_view name);
    TtplSection& sectionToWrite(std::string_view name);
    void updateUtf8();
};

// Position of the next valid header line at or after `from` (which must be a line start), or npos.
std::size_t nextHeader(std::string_view text, std::size_t from = 0);

// Templates loaded from files by name, reloaded only when the file's time, size and checksum
// all say it changed.
class TcachedTpls {
public:
    // The template of the file, or null when the file is missing or has never had content.
    Ttpl* templateForFile(std::string_view fileName);

private:
    struct TcachedTplObj {
        double fileTime = 0;
        std::uint32_t contentHash = 0;
        std::int64_t fileSize = 0;
        std::unique_ptr<Ttpl> tpl;
    };
    std::unordered_map<std::string, TcachedTplObj> entries;
};

} // namespace kiv
