#pragma once

// How the core talks to the person who runs the program. The core never shows a window itself:
// wherever it tells the owner something, asks a question, shows progress or a status text, uses
// the clipboard or wants a window element refreshed, it calls the current owner. The desktop
// program installs one built on its toolkit; the headless program and every other caller get
// `TheadlessOwner`; tests install a scripted fake.
//
// Everything here runs on the main thread. An owner may run pending events while a modal
// question is open (the desktop one does), so callers must be re-entrant across ask() and
// askText() exactly as across pumpMessages().

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct TconnData;
class Tfile;
struct TlogEntry;

// Values are those of the classic message-box flags, so a number a macro writer gives (16, 32,
// 48, 64) converts with a cast.
enum TmessageIcon {
    miNone = 0,
    miError = 16,
    miQuestion = 32,
    miWarning = 48,
    miInformation = 64,
};

// Button sets, numbered like the classic message-box flags 0 to 5.
enum TbuttonSet {
    bsOk = 0,
    bsOkCancel = 1,
    bsAbortRetryIgnore = 2,
    bsYesNoCancel = 3,
    bsYesNo = 4,
    bsRetryCancel = 5,
};

// The button the owner chose, numbered like the classic dialog results.
enum Tanswer {
    anNone = 0,
    anOk = 1,
    anCancel = 2,
    anAbort = 3,
    anRetry = 4,
    anIgnore = 5,
    anYes = 6,
    anNo = 7,
};

// Keys whose state at a moment the program asks for (held at start-up, they change what it does).
enum TmodifierKey {
    mkShift,
    mkCtrl,
};

// The title of every message box: "KIV <version> (<build>)", then " -- " and the caption when
// one is given.
std::string messageTitle(const std::string& caption);

// The buttons of a set, in the order they are shown.
std::vector<Tanswer> buttonsOf(TbuttonSet buttons);

struct TcheckedText {
    std::string text;
    bool checked = false;
};

class TownerInterface {
public:
    virtual ~TownerInterface() = default;

    // A modal message; returns when the owner has read it. `caption` is the caller's own part of
    // the title (see messageTitle), possibly empty.
    virtual void message(const std::string& text, TmessageIcon icon, const std::string& caption) = 0;
    // A modal question with one of the button sets. `defaultAnswer` is the focused button and the
    // answer of an owner who cannot be asked; callers pass the answer that loses nothing.
    virtual Tanswer ask(const std::string& text, TbuttonSet buttons, Tanswer defaultAnswer,
                        TmessageIcon icon = miQuestion, const std::string& caption = {}) = 0;
    // A one-line text prompt starting with `value`. True when the owner accepted; `value` then
    // holds the text entered. On false `value` is unchanged.
    virtual bool askText(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // The dialogs other parts of the program reuse. Each returns true when the owner accepted
    // and only then changes its in-out arguments. An owner without them declines.
    // A user name and a password (entered twice), starting from the given values.
    virtual bool askUserPass(std::string& user, std::string& password) {
        (void)user, (void)password;
        return false;
    }
    // A text of several lines; `caretPos` (0-based, -1 for the end) is where editing starts.
    virtual bool inputLongText(const std::string& caption, const std::string& message, std::string& text,
                               int caretPos = -1) {
        (void)caption, (void)message, (void)text, (void)caretPos;
        return false;
    }
    // Texts with check marks; on acceptance the marks are the owner's choice.
    virtual bool selectFromList(const std::string& caption, std::vector<TcheckedText>& items) {
        (void)caption, (void)items;
        return false;
    }

    // The one progress window of the program. The arithmetic of nested levels lives here so
    // that every owner shows the same numbers; owners only draw (see the protected hooks).
    // progressShow clears the cancel flag; when the window was hidden the bar returns to 0. An
    // empty `message` keeps the previous one; `cancellable` false keeps the Cancel state.
    void progressShow(const std::string& message, bool cancellable);
    void progressHide();
    bool progressVisible() const { return progressIsVisible; }
    // The bar goes to 100 * fraction, rounded; with the never-backwards switch on, a value below
    // the present position leaves the position.
    void progressSet(double fraction);
    double progressGet() const { return progressPosition / 100.0; }
    // Nested work: each level spends the share of the whole that its caller gave it. `share`
    // above 1, or a pop without a pushed level, is a programming error (asserted).
    void progressPush(double share);
    void progressPop();
    void progressSetPartial(double fraction);
    bool progressCancelled() const { return progressCancelFlag; }
    // The owner pressed Cancel (owners call this from their Cancel button).
    void progressCancel() { progressCancelFlag = true; }
    void setProgressNeverBackwards(bool on) { progressNeverBackwards = on; }
    // The position shown, 0 to 100.
    int progressPercent() const { return progressPosition; }

    // A status-bar text shown for `seconds` (0: until replaced).
    virtual void status(const std::string& text, double seconds) = 0;
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    // Draws attention to the program (the taskbar button flashes).
    virtual void flash() = 0;
    // Whether the key is held down now. An owner without a keyboard says no.
    virtual bool keyHeld(TmodifierKey key) {
        (void)key;
        return false;
    }

    // Change notifications, so the owner can refresh what it shows. The pointers are not owned
    // and are valid only during the call; nullptr means "all of them".
    virtual void connectionChanged(TconnData* conn) { (void)conn; }
    virtual void vfsChanged(Tfile* node) { (void)node; }
    virtual void logAdded(const TlogEntry& entry) { (void)entry; }
    virtual void countersChanged() {}

protected:
    // Drawing hooks of the progress window, called after the state above has changed.
    virtual void progressShown(const std::string& message, bool cancellable) = 0;
    virtual void progressMoved(int percent) = 0;
    virtual void progressHidden() = 0;

    // The message of the last progressShow that had one.
    const std::string& progressText() const { return progressMessage; }

private:
    struct Tlevel {
        double start;
        double share;
    };
    std::vector<Tlevel> progressLevels{{0.0, 1.0}};
    double progressShare = 1.0;
    int progressPosition = 0;
    bool progressIsVisible = false;
    bool progressCancelFlag = false;
    bool progressCancellable = false;
    bool progressNeverBackwards = false;
    std::string progressMessage;
};

// The owner in use: the one installed with setOwner, else a process-wide TheadlessOwner.
TownerInterface& owner();
// Installs `o` (not owned; it must outlive its use) or, with nullptr, the headless owner again.
void setOwner(TownerInterface* o);

// Shows `text` to the owner, titled by messageTitle(caption). With a button set other than bsOk
// the answer is the owner's choice; bsOk returns anOk once the message was read.
Tanswer messageBox(const std::string& text, TmessageIcon icon = miInformation,
                   const std::string& caption = {}, TbuttonSet buttons = bsOk,
                   Tanswer defaultAnswer = anNone);

// The owner of a program nobody sits in front of. Messages go to standard error and to the log
// sink; a question takes its default answer (the one that loses nothing); text prompts and the
// other dialogs are declined; progress and status texts reach the log sink at most once a second; the
// clipboard is a string kept in memory; flash and the change notifications do nothing.
class TheadlessOwner : public TownerInterface {
public:
    using TlogSink = std::function<void(const std::string& line)>;

    // The log attaches itself here once it exists; until then lines go to standard error only.
    void setLogSink(TlogSink sink) { logSink = std::move(sink); }
    // Where messages and questions are written besides the log (standard error by default).
    void setErrorStream(std::function<void(const std::string& line)> write) { errorWrite = std::move(write); }

    void message(const std::string& text, TmessageIcon icon, const std::string& caption) override;
    Tanswer ask(const std::string& text, TbuttonSet buttons, Tanswer defaultAnswer,
                TmessageIcon icon = miQuestion, const std::string& caption = {}) override;
    bool askText(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool askUserPass(std::string& user, std::string& password) override;
    bool inputLongText(const std::string& caption, const std::string& message, std::string& text,
                       int caretPos = -1) override;
    bool selectFromList(const std::string& caption, std::vector<TcheckedText>& items) override;
    void status(const std::string& text, double seconds) override;
    std::string clipboardText() override { return clipboard; }
    void setClipboardText(const std::string& text) override { clipboard = text; }
    void flash() override {}

protected:
    void progressShown(const std::string& message, bool cancellable) override;
    void progressMoved(int percent) override;
    void progressHidden() override;

private:
    void toLog(const std::string& line);
    void toErrorAndLog(const std::string& line);
    bool decline(const std::string& caption, const std::string& what);
    // False at most once a second (by the program clock) for each kind of text, true otherwise.
    bool throttled(std::optional<std::chrono::steady_clock::time_point>& last);

    TlogSink logSink;
    std::function<void(const std::string&)> errorWrite;
    std::string clipboard;
    std::optional<std::chrono::steady_clock::time_point> lastProgress;
    std::optional<std::chrono::steady_clock::time_point> lastStatus;
};

// The process-wide headless owner (the one owner() gives when none is installed), so the log
// can attach its sink at start-up.
TheadlessOwner& headlessOwner();

} // namespace kiv
