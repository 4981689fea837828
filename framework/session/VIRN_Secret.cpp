/*
 * Turns a secret into printable text and back with OpenSSL's AES-256-GCM, under a key kept in a
 * file of the user. ProtectSecret creates that key on first need, while UnprotectSecret insists on
 * an existing one. The stored text is the prefix and then, in hexadecimal, nonce, tag and cipher
 * text; both functions must agree on this order and on the sizes below. Failures along the way
 * raise an Exception.
 */
#include "framework/session/VIRN_Secret.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "platform/rtl/Random.h"
#include "platform/rtl/Registry.h"
#include "platform/rtl/SysUtils.h"

// Tells protected values from plain ones. If it changed, values stored under the old prefix would
// be taken for plain and returned still encrypted.
const std::string SecretPrefix = "{VIRN-AES256GCM}";

namespace {

constexpr std::size_t KeySize = 32;
// This is the nonce length OpenSSL uses for GCM by default, so no call sets it; another size would
// need one.
constexpr std::size_t NonceSize = 12;
constexpr std::size_t TagSize = 16;

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Only one thread may create the key file; the others read what it wrote.
std::mutex& KeyLock() {
    static std::mutex lock;
    return lock;
}

// Writes a new key unless one is there already: written beside the file and linked into place, so
// modules creating it at the same moment (each with its own copy of this code) end up with one key.
void CreateKey(const std::string& file) {
    std::string key(KeySize, '\0');
    RandomBytes(key.data(), key.size());
    // The temporary name lies in the same folder because a hard link cannot cross file systems.
    const std::string temporary = file + "." + RandomHexKey(8);
    if (!ForcePrivateDirectories(ExtractFilePath(file)) || !WriteFileAtomic(temporary, key, 0600))
        throw Exception("Cannot create the settings key " + file);
    // Unlike a rename, link never replaces an existing file, so a key that got there first
    // survives and EEXIST counts as success. errno is read before unlink can change it.
    const bool linked = link(temporary.c_str(), file.c_str()) == 0 || errno == EEXIST;
    unlink(temporary.c_str());
    if (!linked) throw Exception("Cannot create the settings key " + file);
}

// The user's key; created when create is true and there is none yet.
std::string ReadKey(bool create) {
    const std::string file = SettingsKeyFile();
    std::lock_guard hold(KeyLock());
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) {
        // A fresh key could not open values encrypted under the lost one, so reading reports the
        // loss instead of creating a key.
        if (!create) throw Exception("The settings key " + file + " is missing");
        CreateKey(file);
        // Asks again because status is still unfilled, and the mode test below needs the file that
        // won, which may be another process's.
        if (stat(file.c_str(), &status) != 0) throw Exception("Cannot create the settings key " + file);
    }
    // The mask 077 covers all rights of group and others: mode 0600 leaves 0 and passes, 0640
    // leaves 040 and is refused.
    if ((status.st_mode & 077) != 0)
        throw Exception("The settings key " + file +
                        " may be read by other users; allow only its owner (chmod 600)");
    std::string key;
    if (!ReadFileBytes(file, key) || key.size() != KeySize)
        throw Exception("The settings key " + file + " cannot be read or is not a key");
    return key;
}

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Taking the bytes as unsigned keeps the shift within 0 to 15; byte 175 gives 10 and 15,
    // written "af".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Accepts the lower-case digits that ToHex writes; an upper-case one gives -1 and makes FromHex
// fail.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool FromHex(std::string_view text, std::string& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* Bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

}  // namespace

std::string SettingsKeyFile() {
    return UserSettingsDirectory() + "settings.key";
}

std::string ProtectSecret(const std::string& secret) {
    // Returns before ReadKey, so an empty secret does not cause a key file to be made.
    if (secret.empty()) return std::string();
    const std::string key = ReadKey(true);
    std::string nonce(NonceSize, '\0'), tag(TagSize, '\0'), cipher(secret.size(), '\0');
    // A new nonce for each call is essential, as GCM loses its protection when a nonce is used
    // twice with one key. It also makes the same secret give a different text each time.
    RandomBytes(nonce.data(), nonce.size());
    TCipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0, final = 0;
    // The order matters: the tag can be fetched only after the final step. GCM adds no padding, so
    // cipher needs just the size of the secret.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), Bytes(cipher), &length, Bytes(secret),
                          static_cast<int>(secret.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), Bytes(cipher) + length, &final) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, Bytes(tag)) != 1)
        throw Exception("Cannot encrypt a secret of the settings");
    // An 8-byte secret becomes the 16 characters of the prefix plus 2 * (12 + 16 + 8) = 72 digits,
    // 88 in all.
    return SecretPrefix + ToHex(nonce + tag + cipher);
}

std::string UnprotectSecret(const std::string& stored) {
    if (stored.compare(0, SecretPrefix.size(), SecretPrefix) != 0) return stored;
    std::string bytes;
    // At least 28 bytes are needed for nonce and tag, which keeps the substr calls below in range.
    if (!FromHex(std::string_view(stored).substr(SecretPrefix.size()), bytes) ||
        bytes.size() < NonceSize + TagSize)
        throw Exception("The protected value is damaged");
    const std::string key = ReadKey(false);
    const std::string nonce = bytes.substr(0, NonceSize);
    std::string tag = bytes.substr(NonceSize, TagSize);
    const std::string cipher = bytes.substr(NonceSize + TagSize);
    std::string plain(cipher.size(), '\0');
    TCipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0, final = 0;
    // The expected tag must be set before the final step, which compares it. Until that succeeds
    // the text in plain is unverified, so it is not returned on failure.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), Bytes(plain), &length, Bytes(cipher), static_cast<int>(cipher.size())) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, Bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), Bytes(plain) + length, &final) != 1)
        throw Exception("The protected value does not open with the settings key " + SettingsKeyFile() +
                        " (another key, or the value was altered)");
    plain.resize(static_cast<std::size_t>(length + final));
    return plain;
}
