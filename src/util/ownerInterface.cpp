/*
 * Holds the progress arithmetic that owners share, the choice of the current owner, and the owner
 * used when nobody can answer. Progress calls update the private state first and then call a
 * drawing hook, so a hook sees the new values. Nested work goes through progressPush,
 * progressSetPartial and progressPop, which map a level's own 0 to 1 onto its part of the bar.
 * messageBox looks up the current owner at each call; the headless one writes messages, answers
 * and refusals through toErrorAndLog.
 */
#include "util/ownerInterface.h"

#include "platform/clock.h"
#include "util/version.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace kiv {

std::string messageTitle(const std::string& caption) {
    std::string title = std::string("KIV ") + kivVersion + " (" + kivBuild + ")";
    if (!caption.empty()) title += " -- " + caption;
    return title;
}

std::vector<Tanswer> buttonsOf(TbuttonSet buttons) {
    switch (buttons) {
    case bsOk:
        return {anOk};
    case bsOkCancel:
        return {anOk, anCancel};
    case bsAbortRetryIgnore:
        return {anAbort, anRetry, anIgnore};
    case bsYesNoCancel:
        return {anYes, anNo, anCancel};
    case bsYesNo:
        return {anYes, anNo};
    case bsRetryCancel:
        return {anRetry, anCancel};
    }
    // Reached by a number cast to the enum that names no set. The result is thus never empty,
    // which TheadlessOwner::ask relies on when it takes the front element.
    return {anOk};
}

// --- progress arithmetic ---

void TownerInterface::progressShow(const std::string& message, bool cancellable) {
    progressCancelFlag = false;
    // A show while the window is already visible, as from nested work, changes the message but
    // keeps the bar where it is.
    if (!progressIsVisible) progressPosition = 0;
    if (!message.empty()) progressMessage = message;
    // Once granted, Cancel stays available until progressHide, even if a later show passes false.
    if (cancellable) progressCancellable = true;
    progressIsVisible = true;
    progressShown(progressMessage, progressCancellable);
}

void TownerInterface::progressHide() {
    // The cancel flag is left alone, so progressCancelled still tells the outcome after hiding;
    // the next progressShow clears it.
    progressIsVisible = false;
    progressCancellable = false;
    progressHidden();
}

void TownerInterface::progressSet(double fraction) {
    const int position = int(std::lround(100.0 * fraction));
    if (progressNeverBackwards && position < progressPosition) return;
    // Moves smaller than one percent stop here, so the hook runs only when the shown number
    // changes.
    if (position == progressPosition) return;
    progressPosition = position;
    progressMoved(position);
}

void TownerInterface::progressPush(double share) {
    assert(share <= 1.0 && "a nested level cannot take more than the whole");
    // Saves where the bar stands and the share of the enclosing level, which the pop restores.
    // Example: at 20 percent, progressPush(0.5) makes progressSetPartial(0.5) show 20 + 25 = 45,
    // and the pop ends at 70.
    progressLevels.push_back({progressGet(), progressShare});
    progressShare *= share;
}

void TownerInterface::progressPop() {
    assert(progressLevels.size() > 1 && "progressPop without progressPush");
    // Keeps the base level in place where asserts are compiled out; progressSetPartial needs a
    // last element to read.
    if (progressLevels.size() <= 1) return;
    // Fills the level's part of the bar however far its work got. This must precede the two lines
    // below, as it still needs this level's start and share.
    progressSetPartial(1.0);
    progressShare = progressLevels.back().share;
    progressLevels.pop_back();
}

void TownerInterface::progressSetPartial(double fraction) {
    progressSet(progressLevels.back().start + fraction * progressShare);
}

// --- the current owner ---

namespace {

// Not owned; null means that the headless owner is in use.
TownerInterface* installedOwner = nullptr;

const char* iconWord(TmessageIcon icon) {
    switch (icon) {
    case miError:
        return "error";
    case miWarning:
        return "warning";
    case miQuestion:
        return "question";
    case miInformation:
        return "information";
    case miNone:
        break;
    }
    return "message";
}

const char* answerWord(Tanswer a) {
    switch (a) {
    case anOk:
        return "OK";
    case anCancel:
        return "Cancel";
    case anAbort:
        return "Abort";
    case anRetry:
        return "Retry";
    case anIgnore:
        return "Ignore";
    case anYes:
        return "Yes";
    case anNo:
        return "No";
    case anNone:
        break;
    }
    return "none";
}

} // namespace

TheadlessOwner& headlessOwner() {
    // Built at the first call, so it can be used however early in start-up the call comes.
    static TheadlessOwner o;
    return o;
}

TownerInterface& owner() {
    return installedOwner ? *installedOwner : headlessOwner();
}

void setOwner(TownerInterface* o) {
    installedOwner = o;
}

Tanswer messageBox(const std::string& text, TmessageIcon icon, const std::string& caption, TbuttonSet buttons,
                   Tanswer defaultAnswer) {
    // A lone OK button is no question, so it goes to message() and defaultAnswer plays no part.
    if (buttons == bsOk) {
        owner().message(text, icon, caption);
        return anOk;
    }
    return owner().ask(text, buttons, defaultAnswer, icon, caption);
}

// --- the headless owner ---

void TheadlessOwner::toLog(const std::string& line) {
    if (logSink) logSink(line);
}

void TheadlessOwner::toErrorAndLog(const std::string& text) {
    // Messages break lines with CR as dialogs do; a terminal and a log file want LF.
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR before an LF is dropped and the LF is copied on the next turn; a lone CR, also at
        // the very end, becomes LF. "a\rb\r\nc" comes out as three lines.
        if (text[i] != '\r')
            line += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n')
            line += '\n';
    }
    if (errorWrite) {
        errorWrite(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
    toLog(line);
}

bool TheadlessOwner::throttled(std::optional<std::chrono::steady_clock::time_point>& last) {
    const auto now = programClock().steadyNow();
    if (last && now - *last < std::chrono::seconds(1)) return true;
    // Set only when a text is let through. Were it set on refusals too, a steady stream of texts
    // would keep pushing the limit ahead and nothing more would appear.
    last = now;
    return false;
}

void TheadlessOwner::message(const std::string& text, TmessageIcon icon, const std::string& caption) {
    toErrorAndLog(messageTitle(caption) + " [" + iconWord(icon) + "] " + text);
}

Tanswer TheadlessOwner::ask(const std::string& text, TbuttonSet buttons, Tanswer defaultAnswer,
                            TmessageIcon icon, const std::string& caption) {
    const std::vector<Tanswer> offered = buttonsOf(buttons);
    // A default that is not among the offered buttons is not returned; the first button stands
    // instead. For bsYesNo, anNo gives anNo, but anNone gives anYes.
    Tanswer answer = offered.front();
    for (Tanswer a : offered)
        if (a == defaultAnswer) answer = a;
    toErrorAndLog(messageTitle(caption) + " [" + iconWord(icon) + "] " + text + " -> " + answerWord(answer) +
                  " (nobody to ask)");
    return answer;
}

bool TheadlessOwner::decline(const std::string& caption, const std::string& what) {
    toErrorAndLog(messageTitle(caption) + " " + what + " -> declined (nobody to ask)");
    return false;
}

bool TheadlessOwner::askText(const std::string& caption, const std::string& prompt, std::string&) {
    return decline(caption, prompt);
}

bool TheadlessOwner::askUserPass(std::string&, std::string&) {
    // A fixed text is logged; the name and password passed in are neither written out nor changed.
    return decline("", "User name and password");
}

bool TheadlessOwner::inputLongText(const std::string& caption, const std::string& message, std::string&,
                                   int) {
    return decline(caption, message);
}

bool TheadlessOwner::selectFromList(const std::string& caption, std::vector<TcheckedText>&) {
    return decline(caption, "Selection");
}

void TheadlessOwner::status(const std::string& text, double) {
    // The empty text is tested first so that clearing the status does not use up the one line
    // allowed per second.
    if (!text.empty() && !throttled(lastStatus)) toLog(text);
}

void TheadlessOwner::progressShown(const std::string& message, bool) {
    // Lets the first percentage after each show through at once, however recent the last one was.
    lastProgress.reset();
    if (!message.empty()) toLog(message);
}

void TheadlessOwner::progressMoved(int percent) {
    // Percentages held back are not logged later, so the last line of a fast run may be well below
    // 100%.
    if (!throttled(lastProgress)) toLog(progressText() + " " + std::to_string(percent) + "%");
}

void TheadlessOwner::progressHidden() {}

} // namespace kiv
