#include "support/fakeOwner.h"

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

bool TfakeOwner::askText(const std::string& caption, const std::string& prompt, std::string& value) {
    shown.push_back({fkAskText, prompt, caption});
    if (textAnswers.empty() || !textAnswers.front()) {
        if (!textAnswers.empty()) textAnswers.pop_front();
        return false;
    }
    value = *textAnswers.front();
    textAnswers.pop_front();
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
    if (cancelAtPercent && percent >= *cancelAtPercent) progressCancel();
}

void TfakeOwner::progressHidden() {
    shown.push_back({fkProgressHide, {}, {}});
}

} // namespace kiv
