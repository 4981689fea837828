// Secrets kept in a settings store (the administrator password) in a protected form: encrypted
// with AES-256-GCM under a key of the current user, so the store alone never gives the secret away
// and a changed value is detected rather than read as a different password.
//
//   store.WriteString("AdminPassword", ProtectSecret(password));
//   password = UnprotectSecret(store.ReadString("AdminPassword", ""));
//
// The key is 32 random bytes in SettingsKeyFile(), created with mode 0600 (its folder 0700) the
// first time a secret is protected. A key file that other users may read is refused.
#pragma once

#include <string>

// The key file: UserSettingsDirectory() + "settings.key" (~/.config/virn/settings.key by default).
std::string SettingsKeyFile();

// The stored form: SecretPrefix followed by the nonce, the tag and the cipher text in hexadecimal.
// An empty secret stays empty. Raises Exception when the key cannot be made or read.
std::string ProtectSecret(const std::string& secret);
// The secret of a stored form; a value without SecretPrefix is a plain value of an older store and
// is returned as it is. Raises Exception when the key is missing or wrong or the value was altered.
std::string UnprotectSecret(const std::string& stored);

// What every protected value starts with.
extern const std::string SecretPrefix;
