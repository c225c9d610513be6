#pragma once

// A fresh tree and temporary folder (TvfsTest) plus a recording window for the additions, the
// addition state put back to idle, and helpers to find nodes by name.

#include "options/optionsHooks.h"
#include "vfs/additions.h"
#include "vfsFixture.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv {

// Records what the additions show in the window; the folder and file dialogs answer as told.
class TrecordingAdditionsUI : public TadditionsUI {
public:
    std::vector<bool> abortButton; // every show (true) and hide (false)
    std::vector<TtreeNode*> selected;
    std::vector<std::string> editedNames, editedLinks;
    std::vector<std::string> filesToChoose;
    std::optional<std::string> folderToChoose;
    int broughtToFront = 0;

    std::vector<std::string> askFiles(const std::string&) override { return filesToChoose; }
    std::optional<std::string> askFolder(const std::string&, const std::string&) override {
        return folderToChoose;
    }
    void showAbortButton(bool visible) override { abortButton.push_back(visible); }
    void select(TtreeNode* position) override { selected.push_back(position); }
    void bringToFront() override { ++broughtToFront; }
    void editName(Tfile& node) override { editedNames.push_back(node.name); }
    void editLinkURL(Tfile& node) override { editedLinks.push_back(node.name); }
};

class TadditionsTest : public TvfsTest {
protected:
    void SetUp() override {
        TvfsTest::SetUp();
        additions() = Tadditions();
        savedHooks = optionsHooks();
        setAdditionsUI(&ui);
    }
    void TearDown() override {
        setAdditionsUI(nullptr);
        optionsHooks() = savedHooks;
        additions() = Tadditions();
        TvfsTest::TearDown();
    }

    // The first child named `name` of `parent` (nullptr: the root), or nullptr.
    static TtreeNode* childNamed(const std::string& name, TtreeNode* parent = nullptr) {
        if (!parent) parent = rootNode();
        for (auto& kid : parent->children())
            if (kid->caption() == name) return kid.get();
        return nullptr;
    }
    static std::vector<std::string> namesBelow(TtreeNode* parent = nullptr) {
        if (!parent) parent = rootNode();
        std::vector<std::string> names;
        for (auto& kid : parent->children())
            names.push_back(kid->caption());
        return names;
    }
    std::vector<std::string> questions() const { return fakeOwner.textsOf(TfakeOwner::fkAsk); }
    std::vector<std::string> messages() const { return fakeOwner.textsOf(TfakeOwner::fkMessage); }

    TrecordingAdditionsUI ui;

private:
    ToptionsHooks savedHooks;
};

} // namespace kiv
