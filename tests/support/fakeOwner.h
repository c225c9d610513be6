#pragma once

// A scripted owner for tests: records everything it is shown and answers as told. Install it
// with setOwner(&fake) and restore with setOwner(nullptr) (the scoped guard does both).

#include "util/ownerInterface.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

class TfakeOwner : public TownerInterface {
public:
    enum Tkind {
        fkMessage,
        fkAsk,
        fkAskText,
        fkUserPass,
        fkLongText,
        fkSelect,
        fkStatus,
        fkProgressShow,
        fkProgressMove,
        fkProgressHide,
        fkFlash
    };
    struct Tshown {
        Tkind kind;
        std::string text;    // message, question, prompt, user name, status or progress text
        std::string caption; // caption as the caller gave it
        TmessageIcon icon = miNone;
        TbuttonSet buttons = bsOk;
        int percent = 0; // fkProgressMove
    };

    // Answers for the next questions, in order; when none is queued a question takes its default.
    std::deque<Tanswer> answers;
    // Texts for the next askText and inputLongText calls; std::nullopt declines.
    std::deque<std::optional<std::string>> textAnswers;
    // User name and password for the next askUserPass calls; std::nullopt declines.
    std::deque<std::optional<std::pair<std::string, std::string>>> userPassAnswers;
    // Check marks for the next selectFromList calls, one per item; std::nullopt declines.
    std::deque<std::optional<std::vector<bool>>> selectionAnswers;
    // When set, keyHeld says yes for this key.
    std::optional<TmodifierKey> heldKey;
    // When set, the progress is cancelled as soon as the bar reaches this percent.
    std::optional<int> cancelAtPercent;

    std::vector<Tshown> shown;
    std::string clipboard;
    int connectionChanges = 0;
    int vfsChanges = 0;
    int logEntries = 0;
    int counterChanges = 0;

    // The texts of every record of `kind`, in order.
    std::vector<std::string> textsOf(Tkind kind) const;

    void message(const std::string& text, TmessageIcon icon, const std::string& caption) override;
    Tanswer ask(const std::string& text, TbuttonSet buttons, Tanswer defaultAnswer,
                TmessageIcon icon = miQuestion, const std::string& caption = {}) override;
    bool askText(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool askUserPass(std::string& user, std::string& password) override;
    bool inputLongText(const std::string& caption, const std::string& message, std::string& text,
                       int caretPos = -1) override;
    bool selectFromList(const std::string& caption, std::vector<TcheckedText>& items) override;
    bool keyHeld(TmodifierKey key) override { return heldKey == key; }
    void status(const std::string& text, double seconds) override;
    std::string clipboardText() override { return clipboard; }
    void setClipboardText(const std::string& text) override { clipboard = text; }
    void flash() override;
    void connectionChanged(TconnData*) override { ++connectionChanges; }
    void vfsChanged(Tfile*) override { ++vfsChanges; }
    void logAdded(const TlogEntry&) override { ++logEntries; }
    void countersChanged() override { ++counterChanges; }

protected:
    void progressShown(const std::string& message, bool cancellable) override;
    void progressMoved(int percent) override;
    void progressHidden() override;
};

// Installs a fake owner for the life of the guard.
class TfakeOwnerScope {
public:
    TfakeOwnerScope() { setOwner(&fake); }
    ~TfakeOwnerScope() { setOwner(nullptr); }
    TfakeOwnerScope(const TfakeOwnerScope&) = delete;
    TfakeOwnerScope& operator=(const TfakeOwnerScope&) = delete;
    TfakeOwner fake;
};

} // namespace kiv
