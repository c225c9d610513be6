// Protection for the few secrets the options text carries (the dynamic DNS update URL holds the
// provider password). The desktops this runs on share no per-user data protection service, so
// the text is sealed with AES-256-GCM under a random key kept in a file only the user can read
// (mode 0600, created on first use in the per-user configuration folder). Anyone who can read
// that file can read the secret; what this buys is that the options file alone — copied,
// backed up, pasted into a forum post — does not give the password away.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// Sealed bytes start with this, so a reader can tell them from a plain value.
constexpr std::string_view protectedMagic = "KIVP1";

// The sealed form of `plain`: magic, 12-byte nonce, cipher text, 16-byte tag. Nothing when the
// key file can be neither read nor created.
std::optional<std::string> protectText(std::string_view plain, const std::string& keyFile);
// The plain text back; nothing when the bytes are not sealed, were sealed under another key or
// were altered.
std::optional<std::string> unprotectText(std::string_view sealed, const std::string& keyFile);
bool isProtected(std::string_view bytes);

} // namespace kiv
