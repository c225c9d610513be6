/*
 * Encrypts and decrypts text under a key read from a file at each call. Sealing creates the key
 * file when none can be read; unsealing does not, since a new key could not open old bytes. Both
 * directions share one byte layout, and a failed step yields an empty optional instead of partial
 * text.
 */
#include "options/protectedText.h"

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

constexpr std::size_t keySize = 32, nonceSize = 12, tagSize = 16;

// Lets unique_ptr release the cipher context on whichever path the functions return.
struct TcipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Tcipher = std::unique_ptr<EVP_CIPHER_CTX, TcipherFree>;

std::optional<std::string> readKey(const std::string& keyFile) {
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string key(keySize, '\0');
    // The checks use the open descriptor, so they concern the very file being read. It must be a
    // regular file owned by the effective user and yield all 32 bytes; a shorter one is refused.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              ::read(fd, key.data(), keySize) == static_cast<ssize_t>(keySize);
    // Someone loosened the mode by hand: the key is only worth something while it is private.
    if (ok && (st.st_mode & 077)) ::fchmod(fd, 0600);
    ::close(fd);
    return ok ? std::optional(key) : std::nullopt;
}

std::optional<std::string> createKey(const std::string& keyFile) {
    std::error_code ec;
    auto folder = std::filesystem::path(keyFile).parent_path();
    // Only a folder made here is given mode 0700; an existing one keeps its mode.
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
    }
    std::string key(keySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), keySize) != 1) return std::nullopt;
    // O_EXCL: when two runs race, the loser reads the winner's key instead of replacing it.
    int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return readKey(keyFile);
    bool ok = ::write(fd, key.data(), keySize) == static_cast<ssize_t>(keySize);
    ok = ::close(fd) == 0 && ok;
    // A short key left behind would fail readKey and also block O_EXCL, so no later run could
    // create a good one.
    if (!ok) {
        ::unlink(keyFile.c_str());
        return std::nullopt;
    }
    return key;
}

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

unsigned char* bytes(std::string& s, std::size_t at = 0) {
    return reinterpret_cast<unsigned char*>(s.data() + at);
}

} // namespace

// The least length is 5 + 12 + 16 = 33 bytes, which is what an empty text seals to. unprotectText
// counts on it when it cuts off nonce and tag.
bool isProtected(std::string_view data) {
    return data.size() >= protectedMagic.size() + nonceSize + tagSize && data.starts_with(protectedMagic);
}

std::optional<std::string> protectText(std::string_view plain, const std::string& keyFile) {
    auto key = readKey(keyFile);
    // A key file that exists but is refused is not overwritten: createKey fails on O_EXCL, reads
    // it again and returns nothing.
    if (!key) key = createKey(keyFile);
    if (!key) return std::nullopt;
    std::string out(protectedMagic);
    std::size_t nonceAt = out.size(), textAt = nonceAt + nonceSize;
    // GCM cipher text is as long as the plain text. For 10 bytes the nonce is at 5, the text at
    // 17, the tag at 27, and the total is 43.
    out.resize(textAt + plain.size() + tagSize);
    Tcipher c(EVP_CIPHER_CTX_new());
    int len = 0, last = 0;
    // The order matters: the nonce is drawn before the cipher is set up with it, and the tag
    // exists only after the final step. GCM must not reuse a nonce under one key, hence a fresh
    // one per call.
    bool ok =
        c && RAND_bytes(bytes(out, nonceAt), nonceSize) == 1 &&
        EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, bytes(*key), bytes(out, nonceAt)) == 1 &&
        EVP_EncryptUpdate(c.get(), bytes(out, textAt), &len, bytes(plain), static_cast<int>(plain.size())) ==
            1 &&
        EVP_EncryptFinal_ex(c.get(), bytes(out, textAt + len), &last) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, tagSize, bytes(out, textAt + plain.size())) == 1;
    return ok ? std::optional(out) : std::nullopt;
}

std::optional<std::string> unprotectText(std::string_view sealed, const std::string& keyFile) {
    if (!isProtected(sealed)) return std::nullopt;
    auto key = readKey(keyFile);
    if (!key) return std::nullopt;
    auto nonce = sealed.substr(protectedMagic.size(), nonceSize);
    auto text = sealed.substr(protectedMagic.size() + nonceSize);
    // Copied because the control call takes a non-const pointer, while sealed is a read-only view.
    auto tag = std::string(text.substr(text.size() - tagSize));
    text.remove_suffix(tagSize);
    std::string out(text.size(), '\0');
    Tcipher c(EVP_CIPHER_CTX_new());
    int len = 0, last = 0;
    // Decryption fills the output before anything is verified; the final step compares the tag, so
    // the text is handed out only if that succeeds too.
    bool ok = c && EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, bytes(*key), bytes(nonce)) == 1 &&
              EVP_DecryptUpdate(c.get(), bytes(out), &len, bytes(text), static_cast<int>(text.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, tagSize, bytes(tag)) == 1 &&
              EVP_DecryptFinal_ex(c.get(), bytes(out, len), &last) == 1;
    return ok ? std::optional(out) : std::nullopt;
}

} // namespace kiv
