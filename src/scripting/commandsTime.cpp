/*
 * Turns a moment into text by walking a format string once, token by token. formatDateTime builds
 * a TdateWriter, which splits the moment into its parts and appends each token's text to one
 * output string. Runs of letters become date or time fields, and whatever is no token is copied.
 * The user's short date and long time are strftime patterns, written by a quick routine for plain
 * numeric fields and by strftime itself for the rest. One piece of state links the tokens: whether
 * an hour came last, which decides if "m" means minutes or month.
 */
#include "scripting/commandsTime.h"

#include "platform/asciiText.h"
#include "util/formats.h"

#include <cctype>
#include <ctime>

namespace kiv {
namespace {

// Indexed by weekDay, where 0 is Sunday.
const char* const longDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};
// Indexed by month - 1, since months count from 1.
const char* const longMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};

// std::tm counts years from 1900 and months from 0, so January 2006 becomes 106 and 0. The weekday
// must be filled in because strftime doesn't work it out from the date.
std::tm toTm(const TdateParts& p) {
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    tm.tm_wday = p.weekDay;
    return tm;
}

// Writes the last two digits of `n`, which must not be negative, and returns the place behind
// them, so calls can be nested. No terminating zero is written.
char* twoDigits(char* to, int n) {
    *to++ = char('0' + n / 10 % 10);
    *to++ = char('0' + n % 10);
    return to;
}

// The numeric fields locales build their short date and long time from, written here: strftime
// costs more than all the rest of a folder listing's row. False for any other directive and for
// patterns longer than a date and a time take.
bool appendNumericPattern(std::string& out, std::string_view pattern, const TdateParts& p) {
    char text[64];
    char* to = text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Checked before every step, so at least 4 bytes are free whatever is written next.
        if (to > text + sizeof text - 4) return false; // room for the widest field, a year
        if (pattern[i] != '%') {
            *to++ = pattern[i];
            continue;
        }
        if (++i == pattern.size()) return false;
        switch (pattern[i]) {
        case 'd': to = twoDigits(to, p.day); break;
        case 'm': to = twoDigits(to, p.month); break;
        case 'y': to = twoDigits(to, p.year % 100); break;
        case 'Y':
            if (p.year < 1000) return false; // written without leading zeros
            // The year goes out in two halves: 2006 as 20 and 06.
            to = twoDigits(twoDigits(to, p.year / 100), p.year % 100);
            break;
        case 'H': to = twoDigits(to, p.hour); break;
        case 'M': to = twoDigits(to, p.minute); break;
        case 'S': to = twoDigits(to, p.second); break;
        case '%': *to++ = '%'; break;
        default: return false;
        }
    }
    // The output is touched only once the whole pattern has been understood, so a false result
    // leaves it as it was and strftime can start afresh.
    out.append(text, std::size_t(to - text));
    return true;
}

void appendStrftime(std::string& out, const std::string& pattern, const TdateParts& p) {
    const std::size_t before = out.size();
    // The year limits keep the digit arithmetic to numbers that aren't negative and have at most
    // four digits.
    if (p.year >= 0 && p.year <= 9999 && appendNumericPattern(out, pattern, p)) return;
    out.resize(before);
    const std::tm tm = toTm(p);
    char buffer[128];
    // strftime returns 0 when the text doesn't fit the buffer, and then nothing is appended.
    out.append(buffer, std::strftime(buffer, sizeof buffer, pattern.c_str(), &tm));
}

// The locale gives no short time form: the long one without its seconds.
std::string shortTimePattern(const std::string& longTime) {
    // "%T" and "%r" contain the seconds without spelling out "%S", so there is nothing to cut and
    // the short form is given whole.
    if (longTime == "%T") return "%H:%M";
    if (longTime == "%r") return "%I:%M %p";
    std::string s = longTime;
    // The forms with a separator come first, so that "%H:%M:%S" becomes "%H:%M" and not "%H:%M:".
    for (std::string_view seconds : {":%S", ".%S", "%S"})
        if (auto at = s.find(seconds); at != std::string::npos) {
            s.erase(at, seconds.size());
            break;
        }
    return s;
}

// Length of the am/pm token at the start of `s`, 0 when there is none.
std::size_t amPmTokenLength(std::string_view s) {
    if (startsWithIgnoringCase(s, "am/pm")) return 5;
    if (startsWithIgnoringCase(s, "ampm")) return 4;
    if (startsWithIgnoringCase(s, "a/p")) return 3;
    return 0;
}

// Looks through all the rest of the format, since the am/pm token usually stands behind the
// minutes, as in "h:nn am/pm".
bool amPmFollows(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (amPmTokenLength(s.substr(i))) return true;
    return false;
}

// Writes one moment in one format. An object is good for a single write, which moves the output
// away, and it keeps only a reference to the forms, which must outlive it. `p` has to stay
// declared before `midnight`, whose initial value is computed from it.
class TdateWriter {
public:
    TdateWriter(TdateTime moment, const TdateForms& forms)
        : p(decodeDateTime(moment)), forms(forms),
          midnight(p.hour == 0 && p.minute == 0 && p.second == 0 && p.ms == 0) {}

    std::string write(std::string_view format) {
        out.reserve(32); // a date and a time: grown once, not past the short-string size and again
        // token always returns a position beyond the one it was given, so the loop ends.
        for (std::size_t i = 0; i < format.size();)
            i = token(format, i);
        return std::move(out);
    }

private:
    TdateParts p;
    const TdateForms& forms;
    bool midnight;
    // Set by an hour token and cleared by the next letter or am/pm token. Separators and quoted
    // text leave it alone.
    bool afterHour = false;
    std::string out;

    void number(int n, bool padded, int width = 2) { out += padded ? zeroPad(n, width) : std::to_string(n); }

    // Writes the token starting at `i`; returns where the next one starts.
    std::size_t token(std::string_view f, std::size_t i) {
        const char c = f[i];
        if (c == '\'' || c == '"') {
            // Only the same kind of quote closes a literal, so each kind can hold the other. An
            // unclosed literal runs to the end of the format.
            const std::size_t close = f.find(c, i + 1);
            const std::size_t end = close == std::string_view::npos ? f.size() : close;
            out.append(f.substr(i + 1, end - i - 1));
            return end == f.size() ? end : end + 1;
        }
        // Must come before the letter runs; otherwise the "a" would be copied and the "m" behind
        // it taken for a month or minutes.
        if (const std::size_t n = amPmTokenLength(f.substr(i))) {
            amPm(f.substr(i, n));
            afterHour = false;
            return i + n;
        }
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t run = 1;
        while (i + run < f.size() && std::tolower(static_cast<unsigned char>(f[i + run])) == letter)
            ++run;
        if (!letterToken(letter, run, f.substr(i + run))) {
            // Only one character is copied, and afterHour isn't changed: in "hh:mm" the colon lets
            // the "mm" still see the hour.
            out += c;
            return i + 1;
        }
        // Any other field ends the link to the hour, so in "hh:mm mm" the first "mm" is the
        // minutes and the second the month.
        afterHour = letter == 'h';
        return i + run;
    }

    bool letterToken(char letter, std::size_t run, std::string_view rest) {
        switch (letter) {
        case 'c':
            appendStrftime(out, forms.shortDate, p);
            if (!midnight) {
                out += ' ';
                appendStrftime(out, forms.longTime, p);
            }
            return true;
        case 'd':
            dayToken(run);
            return true;
        case 'm':
            // Three or more letters are a month name even right after an hour.
            if (afterHour && run <= 2)
                number(p.minute, run == 2);
            else
                monthToken(run);
            return true;
        case 'y':
            if (run <= 2)
                number(p.year % 100, true);
            else
                number(p.year, true, 4);
            return true;
        case 'h': {
            int hour = p.hour;
            // On the 12-hour clock 0 and 12 both become 12, and 13 becomes 1.
            if (amPmFollows(rest)) hour = hour % 12 == 0 ? 12 : hour % 12;
            number(hour, run >= 2);
            return true;
        }
        case 'n':
            number(p.minute, run >= 2);
            return true;
        case 's':
            number(p.second, run >= 2);
            return true;
        case 'z':
            // 7 milliseconds are "7" for z and "007" for zz and longer runs.
            number(p.ms, run >= 2, 3);
            return true;
        case 't':
            appendStrftime(out, run == 1 ? shortTimePattern(forms.longTime) : forms.longTime, p);
            return true;
        // Tells `token` that the letter means nothing here, so it is copied.
        default:
            return false;
        }
    }

    void dayToken(std::size_t run) {
        switch (run) {
        case 1:
        case 2:
            number(p.day, run == 2);
            break;
        case 3:
            out += dayShortName(p.weekDay);
            break;
        case 4:
            out += longDayNames[p.weekDay];
            break;
        case 5:
            appendStrftime(out, forms.shortDate, p);
            break;
        // Six letters or more give the long date, with the day unpadded.
        default:
            out += longDayNames[p.weekDay];
            out += ", ";
            out += longMonthNames[p.month - 1];
            out += ' ' + std::to_string(p.day) + ", " + std::to_string(p.year);
        }
    }

    void monthToken(std::size_t run) {
        if (run <= 2)
            number(p.month, run == 2);
        else if (run == 3)
            out += monthShortName(p.month);
        else
            out += longMonthNames[p.month - 1];
    }

    // The text is cut from the format itself, which keeps its letter case: at 13 o'clock "AM/PM"
    // gives "PM" and "a/p" gives "p". "ampm", the only form of four characters, has no slash to
    // split at.
    void amPm(std::string_view written) {
        const bool pm = p.hour >= 12;
        if (written.size() == 4) { // ampm
            out += pm ? "PM" : "AM";
            return;
        }
        const std::size_t slash = written.find('/');
        out += pm ? written.substr(slash + 1) : written.substr(0, slash);
    }
};

} // namespace

std::string formatDateTime(std::string_view format, TdateTime moment, const TdateForms& forms) {
    // The writer lives only within this expression, so a temporary passed as `forms` lasts long
    // enough.
    return TdateWriter(moment, forms).write(format);
}

} // namespace kiv
