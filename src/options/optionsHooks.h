// The seam between the options text and the subsystems whose data travels inside it but that
// live above this library (accounts, ban list, icon images, the server switch, the windows,
// the template and the macro language). Each subsystem installs its functions once at start-up;
// until it does, the options code keeps that data in Tsettings in its stored form, so nothing
// is lost on a round trip.
//
// Every hook is optional and is called on the main thread. A hook may throw: the options text
// reader catches the error for the one key it was applying.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kiv {

struct ToptionsHooks {
    // The ban list and the account list: the reader gets the stored value (and, for bans, the
    // build that wrote the text) and returns the warnings to show once the whole text is applied.
    std::function<std::vector<std::string>(const std::string& value, const std::string& build)> readBanList;
    std::function<std::string()> writeBanList;
    std::function<std::vector<std::string>(const std::string& value)> readAccounts;
    std::function<std::string()> writeAccounts;

    // The image list: adds a user image and returns the number it got; gives the data of one.
    std::function<int(const std::string& data)> addUserImage;
    std::function<std::string(int number)> userImageData;

    // The server switch. Without these, Tsettings::active stands for the server's state.
    std::function<bool()> serverActive;
    std::function<void(bool on)> setServerActive;

    // After a text has been applied: the owner refreshes what derives from the settings (URL
    // address from `ip`, pane sizes, keep-alive, menus, captions, log file name).
    std::function<void(bool applyOnly)> applied;

    // The older key "load-tpl-from": install that template file now.
    std::function<void(const std::string& file)> installTemplateFile;
    // The temporary reset puts the built-in template back.
    std::function<void()> restoreDefaultTemplate;

    // The macro language's "ini" table got a new text.
    std::function<void(const std::string& text)> iniChanged;
};

ToptionsHooks& optionsHooks();

} // namespace kiv
