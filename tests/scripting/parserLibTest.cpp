/*
 * Checks the macro parser: expansion through a callback, quoting, error positions and the helpers
 * that find, escape and quote markers. Most parser tests answer macros and symbols from a table
 * and then compare the text, the recorded calls or the split parameters. Answers are themselves
 * expanded again, which is why self-reference, nesting depth and broken markers inside answers
 * have tests of their own.
 */
#include "scripting/parserLib.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv {
namespace {

// A callback that answers from a table (symbols and macro bodies) and records every call.
struct TtableCallback {
    std::map<std::string, std::string> answers;
    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> params;

    // The returned function keeps a pointer to this table, so the table must outlive the parsing.
    TmacroCallback fn() {
        return [this](const std::string& full, const std::vector<std::string>* pars) {
            calls.push_back(full);
            if (pars) params.push_back(*pars);
            auto found = answers.find(full);
            // A null parameter list means a symbol, and an unknown one comes back unchanged. An
            // unknown macro comes back in square brackets, which shows in the result that it was
            // called and with what text.
            return found == answers.end() ? (pars ? std::string("[") + full + "]" : full) : found->second;
        };
    }
};

std::string expanded(std::string text, TtableCallback& cb, bool removeQuotes = false) {
    parseMacros(text, cb.fn(), removeQuotes);
    return text;
}

TEST(ParseMacros, ExpandsTable) {
    struct Tcase {
        const char* text;
        const char* expected;
        bool removeQuotes;
    } cases[] = {
        {"plain text", "plain text", false},
        {"100%%", "100%%", false},
        {"50% of 10%", "50% of 10%", false},
        {"%a-b_c%", "SYM", false},
        {"x%unknown%y", "x%unknown%y", false},
        {"{:{.a.}:}", "{.a.}", true},
        {"{:{.a.}:}", "{:{.a.}:}", false},
        {"<{.a.}>", "<A>", false},
        {"{.outer|{.a.}.}", "[outer|A]", false},
        {"{.stray.}", "x.}y", false},
        {"{.calls-a.}", "A", false},
        {"%calls-sym%", "SYM!", false},
        {"a:}b", "a:}b", false},
    };
    for (const auto& c : cases) {
        TtableCallback cb;
        // Two answers contain further work: calls-a gives {.a.}, which becomes A, and %calls-sym%
        // gives %a-b_c%!, which becomes SYM!. The closer in the answer of stray has no opener and
        // stays as text.
        cb.answers = {{"%a-b_c%", "SYM"}, {"a", "A"}, {"stray", "x.}y"}, {"calls-a", "{.a.}"},
                      {"%calls-sym%", "%a-b_c%!"}};
        EXPECT_EQ(expanded(c.text, cb, c.removeQuotes), c.expected) << c.text;
    }
}

TEST(ParseMacros, SplitsParametersAtUnquotedPipes) {
    TtableCallback cb;
    expanded("{.a|{:b|c:}|d.}", cb);
    ASSERT_EQ(cb.params.size(), 1u);
    // The macro's name is the first parameter. Quotes are kept in the parameters, and below, a
    // nested quote hides its pipe too, while a final pipe adds an empty parameter.
    EXPECT_EQ(cb.params[0], (std::vector<std::string>{"a", "{:b|c:}", "d"}));

    TtableCallback nested;
    expanded("{.a|{:x{:y|z:}|w:}|.}", nested);
    ASSERT_EQ(nested.params.size(), 1u);
    EXPECT_EQ(nested.params[0], (std::vector<std::string>{"a", "{:x{:y|z:}|w:}", ""}));
}

TEST(ParseMacros, EvaluatesInnermostFirstLeftToRight) {
    TtableCallback cb;
    expanded("{.f|{.a.}|{.b.}.}{.c.}", cb);
    // The outer macro is called only after its inner ones, with their answers already in its text.
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"a", "b", "f|[a]|[b]", "c"}));
}

TEST(ParseMacros, SelfReferenceIsEvaluatedOnce) {
    TtableCallback cb;
    // Each answer leads back to its own call. The second differs only in case and has no table
    // entry, so a guard that minded case would show up as a second call.
    cb.answers = {{"x", "{.x.}"}, {"%s%", "%S%"}};
    EXPECT_EQ(expanded("{.x.}", cb), "{.x.}");
    EXPECT_EQ(cb.calls.size(), 1u);
    cb.calls.clear();
    // The guard ignores case.
    EXPECT_EQ(expanded("%s%", cb), "%S%");
    EXPECT_EQ(cb.calls.size(), 1u);
}

TEST(ParseMacros, StopsAtFiftyLevels) {
    int calls = 0;
    std::string text = "{.grow.}";
    // Every answer names a new macro, so the guard against self-reference never applies and only
    // the depth limit ends this. Call 50 returns {.grow50.}, which is left unexpanded.
    parseMacros(
        text,
        [&](const std::string&, const std::vector<std::string>*) {
            ++calls;
            return std::string("{.grow") + std::to_string(calls) + ".}";
        },
        false);
    EXPECT_EQ(calls, maxMacroDepth);
    EXPECT_EQ(text, "{.grow50.}");
}

TEST(ParseMacros, UnmatchedMarkersRaiseWithPosition) {
    struct Tcase {
        const char* text;
        int line, column;
        const char* code;
    } cases[] = {
        {"a.}", 1, 2, ".}"},
        {"{:x", 1, 1, "{:x"},
        {"ab\ncd{.e", 2, 3, "{.e"},
        {"{.long.}a.}", 1, 7, ".}"}, // the column counts the inserted answer
        {"x\n{:{.a.}", 2, 1, "{:{.a.}"},
        // long runs with many lines, and answers with lines of their own, which are not counted
        {"first line\n\nthird line, longer than eight\n{.long.}\nfifth{.long.}\n\n\n\n  .}", 9, 3, ".}"},
        {"{.multi.}\n{.multi.}x.}", 2, 7, ".}"},
    };
    for (const auto& c : cases) {
        TtableCallback cb;
        cb.answers = {{"long", "12345"}, {"multi", "a\nb\nc"}};
        std::string text = c.text;
        try {
            parseMacros(text, cb.fn(), false);
            // Reached only when parsing raised nothing, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EtplError& e) {
            EXPECT_STREQ(e.what(), "unmatched marker") << c.text;
            EXPECT_EQ(e.line, c.line) << c.text;
            EXPECT_EQ(e.column, c.column) << c.text;
            EXPECT_EQ(e.code, c.code) << c.text;
        }
    }
}

TEST(ParseMacros, KeepsReplacementsMadeBeforeAnError) {
    TtableCallback cb;
    cb.answers = {{"a", "A"}};
    std::string text = "{.a.} %unknown% .} tail";
    EXPECT_THROW(parseMacros(text, cb.fn(), false), EtplError);
    // The text is changed in place, so the answer already inserted is still there after the throw.
    EXPECT_EQ(text, "A %unknown% .} tail");
}

TEST(ParseMacros, ErrorsInsideAnswersAreSwallowed) {
    TtableCallback cb;
    cb.answers = {{"bad", "{.a.} then {:open"}, {"a", "A"}};
    // The error ends work on the answer alone: its {.a.} is already replaced, and the text around
    // it goes on.
    EXPECT_EQ(expanded("[{.bad.}]", cb), "[A then {:open]");
    // The macro around the failing one is still open when the error comes, and closes after.
    cb.answers["stray"] = "{.a.} then .}";
    EXPECT_EQ(expanded("{.wrap|{.stray.}.}", cb), "[wrap|A then .}]");
}

TEST(ParseMacros, LeavesMacroWithUnclosedQuoteInBodyAsWritten) {
    // An inner answer can bring an unclosed quote into the body of the macro around it.
    TtableCallback cb;
    cb.answers = {{"bad", "{:x"}};
    // The inserted quote never closes, so outer is not called, yet the inner answer stays in its
    // body.
    EXPECT_EQ(expanded("{.outer|{.bad.}.}", cb), "{.outer|{:x.}");
}

// The outermost macros as the macro pass meets them: quotes hide markers outside macros too,
// and a closer that a quote holds closes nothing.
TEST(ParseMacros, TopLevelParts) {
    const auto partsOf = [](std::string_view text) {
        std::vector<std::string> shown;
        const std::optional<std::vector<TtextPart>> parts = topLevelParts(text);
        for (const TtextPart& part : parts.value())
            shown.push_back((part.macro ? "M:" : "T:") + std::string(text.substr(part.at, part.size)));
        return shown;
    };
    using Tparts = std::vector<std::string>;
    EXPECT_EQ(partsOf(""), Tparts{});
    EXPECT_EQ(partsOf("plain :}"), (Tparts{"T:plain :}"}));
    EXPECT_EQ(partsOf("a{.x|{:.}:}|{.y.}.}b{:{.z.}:}c{.w.}"),
              (Tparts{"T:a", "M:{.x|{:.}:}|{.y.}.}", "T:b{:{.z.}:}c", "M:{.w.}"}));
    // The dot belongs to the opener, so it cannot also form a closer with the brace after it; the
    // macro runs on to the last marker.
    EXPECT_EQ(partsOf("{.}x.}"), (Tparts{"M:{.}x.}"}));
    for (const char* unmatched : {"a.}", "{.a", "{:a", "{.a{:.}"})
        EXPECT_FALSE(topLevelParts(unmatched)) << unmatched;
}

TEST(MacroMarkers, FindAndEscape) {
    // Positions count from 1, and 0 means that no marker was found. The search from 3 passes the
    // opener at 2 and finds the pipe at 5.
    EXPECT_EQ(findMacroMarker("abc"), 0u);
    EXPECT_EQ(findMacroMarker("ab|c"), 3u);
    EXPECT_EQ(findMacroMarker("a{.b|c", 3), 5u);
    EXPECT_TRUE(hasMacroMarker("x:}"));
    EXPECT_FALSE(hasMacroMarker("{ . }"));

    EXPECT_EQ(escapeMarkers("a|b"), "a&#124;b");
    // Escaping one character of each marker is enough to break it: the brace of an opener, the dot
    // or colon of a closer.
    EXPECT_EQ(escapeMarkers("{.x.}{:y:}"), "&#123;.x&#46;}&#123;:y&#58;}");
    EXPECT_EQ(escapeMarkers("plain"), "plain");
    // Overlapping markers are all escaped, so none survives.
    EXPECT_EQ(escapeMarkers("{.}"), "&#123;&#46;}");
    EXPECT_EQ(escapeMarkers("{:}"), "&#123;&#58;}");
    EXPECT_FALSE(hasMacroMarker(escapeMarkers("x{.}:}|{:.}")));
}

TEST(MacroMarkers, Quoting) {
    EXPECT_EQ(quoteIfNeeded("x:}y"), "{:x&#58;}y:}");
    EXPECT_EQ(quoteIfNeeded("plain"), "plain");
    EXPECT_EQ(quoteIfNeeded("a|b"), "{:a|b:}");
    EXPECT_EQ(quoteIfNeeded("{:a"), "{:&#123;:a:}"); // an unpaired opener cannot leave the quote open
    // Left as it is, the last brace would join the colon of the added closer and read as a new
    // opening quote.
    EXPECT_EQ(quoteIfNeeded("a|{"), "{:a|&#123;:}");
    EXPECT_EQ(dequote(" {:z:} "), "z");
    // Outer spaces go only together with a quote; unquoted text keeps them.
    EXPECT_EQ(dequote(" z "), " z ");
    EXPECT_EQ(dequote("{::}"), "");
    EXPECT_TRUE(isQuoted("{:a:}"));
    EXPECT_FALSE(isQuoted("{:a"));

    // A quoted outside value survives expansion and reads the same once quotes are removed.
    TtableCallback cb;
    cb.answers = {{"value", quoteIfNeeded("{.a.}|b")}};
    // The answer is scanned again, but its quote hides the macro and the pipe until the quote is
    // removed.
    EXPECT_EQ(expanded("{.value.}", cb, true), "{.a.}|b");
}

} // namespace
} // namespace kiv
