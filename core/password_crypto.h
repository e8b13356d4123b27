#pragma once

// MD5 digests as lowercase hex, and the reversible encryption of passwords that the
// program must recover later (instant-messaging and SIP account passwords kept in the
// account's private fields on the server and in contact properties). The server and other
// workstations read these values, so the cipher, the key rule and the stored form are
// fixed: triple DES with three keys in ECB mode, keyed with the first 24 bytes of an
// identity text (zero-filled when shorter), the password's UTF-8 bytes zero-padded to
// whole 8-byte blocks, stored as Base64 without line breaks. Any thread: every call has
// its own OpenSSL contexts. OpenSSL is bound with the first call; when it cannot be loaded
// every digest, encryption and decryption gives the empty text of a failure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The MD5 of the text's (UTF-8) bytes as 32 lowercase hex digits; empty for an empty text,
// not the digest of nothing.
std::string GetMd5String(std::string_view text);
// The same for raw bytes; empty for a count of 0.
std::string Md5Hex(const void* data, std::size_t size);

// Bytes 0-31 zero, 32-47 and 48-63 the program's fixed 16-digit text. The identity is
// laid over its start for each use; bytes 32-63 are handed to the cipher as its
// initialisation vector, which ECB mode does not use.
using PasswordKeyBuffer = std::array<std::uint8_t, 64>;
void InitPasswordKeyBuffer(PasswordKeyBuffer& buffer);
// The fixed 16-digit text of the key buffer.
extern const char kPasswordKeyDigits[17];

// The Base64 text of the encrypted password; empty for an empty password. The identity
// comes from MakeCipherIdentity.
void EncryptPassword(std::string_view identity, const PasswordKeyBuffer& keyBuffer,
                     std::string_view password, std::string& result);
// The password back; empty when nothing could be decrypted (empty or bad Base64, fewer
// than 8 bytes). The text ends at the first byte below 0x20 (the zero padding or a control
// character). A wrong identity gives some other text or an empty one, never an error.
void DecryptPassword(std::string_view identity, const PasswordKeyBuffer& keyBuffer,
                     std::string_view base64, std::string& result);

// The byte-level steps of the two above, for callers that hold bytes.
std::string EncryptToBase64(const PasswordKeyBuffer& keyBuffer, std::string_view plaintext,
                            std::string_view identity);
std::string DecryptFromBase64(std::string_view base64, std::string_view identity,
                              const PasswordKeyBuffer& keyBuffer);
// The bytes of a Base64 text, (length + 3) / 4 * 3 of them ("=" padding decodes as zero
// bytes at the end); empty when the text is not Base64.
std::vector<std::uint8_t> DecodeBase64Blocks(std::string_view base64);

} // namespace vexlo
