/*
 * Plays the user for a test: a question, notice or progress call is first appended to `shown`, and
 * a question is then answered from a queue the test filled beforehand. Because recording comes
 * first, declined questions show up in the record too. askText and inputLongText draw from the
 * same queue, so their answers must be queued in the order the calls will come.
 */
#include "support/fakeOwner.h"

#include <tuple>

namespace kiv {

std::vector<std::string> TfakeOwner::textsOf(Tkind kind) const {
    std::vector<std::string> out;
    for (const Tshown& s : shown)
        if (s.kind == kind) out.push_back(s.text);
    return out;
}

void TfakeOwner::message(const std::string& text, TmessageIcon icon, const std::string& caption) {
    shown.push_back({fkMessage, text, caption, icon});
}

Tanswer TfakeOwner::ask(const std::string& text, TbuttonSet buttons, Tanswer defaultAnswer, TmessageIcon icon,
                        const std::string& caption) {
    shown.push_back({fkAsk, text, caption, icon, buttons});
    if (answers.empty()) return defaultAnswer;
    const Tanswer a = answers.front();
    answers.pop_front();
    return a;
}

namespace {

// Takes the next scripted answer; an empty queue or std::nullopt declines.
template <class T> std::optional<T> nextAnswer(std::deque<std::optional<T>>& queue) {
    // An exhausted queue and a queued std::nullopt look the same to the caller, but only the
    // latter is consumed.
    if (queue.empty()) return std::nullopt;
    std::optional<T> a = std::move(queue.front());
    queue.pop_front();
    return a;
}

} // namespace

bool TfakeOwner::askText(const std::string& caption, const std::string& prompt, std::string& value) {
    shown.push_back({fkAskText, prompt, caption});
    const auto a = nextAnswer(textAnswers);
    // On a decline the caller's text stays as it was passed in.
    if (a) value = *a;
    return a.has_value();
}

bool TfakeOwner::askUserPass(std::string& user, std::string& password) {
    // Records the user name offered by the caller, before an answer overwrites it; the password is
    // not recorded.
    shown.push_back({fkUserPass, user, {}});
    const auto a = nextAnswer(userPassAnswers);
    if (a) std::tie(user, password) = *a;
    return a.has_value();
}

bool TfakeOwner::inputLongText(const std::string& caption, const std::string& message, std::string& text,
                               int) {
    shown.push_back({fkLongText, message, caption});
    const auto a = nextAnswer(textAnswers);
    if (a) text = *a;
    return a.has_value();
}

bool TfakeOwner::selectFromList(const std::string& caption, std::vector<TcheckedText>& items) {
    shown.push_back({fkSelect, {}, caption});
    const auto a = nextAnswer(selectionAnswers);
    if (!a) return false;
    // A shorter answer leaves the remaining items' marks unchanged, and surplus marks are ignored.
    for (std::size_t i = 0; i < items.size() && i < a->size(); ++i)
        items[i].checked = (*a)[i];
    return true;
}

void TfakeOwner::status(const std::string& text, double) {
    shown.push_back({fkStatus, text, {}});
}

void TfakeOwner::flash() {
    shown.push_back({fkFlash, {}, {}});
}

void TfakeOwner::progressShown(const std::string& message, bool) {
    shown.push_back({fkProgressShow, message, {}});
}

void TfakeOwner::progressMoved(int percent) {
    shown.push_back({fkProgressMove, {}, {}, miNone, bsOk, percent});
    // Compares with >= because progress may jump: with a limit of 50, moves to 40 and then 60
    // cancel at 60.
    if (cancelAtPercent && percent >= *cancelAtPercent) progressCancel();
}

void TfakeOwner::progressHidden() {
    shown.push_back({fkProgressHide, {}, {}});
}

} // namespace kiv
