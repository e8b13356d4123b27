/*
 * Computes MD5 hex digests and turns passwords into Base64 triple-DES text and back, through an
 * OpenSSL bound at run time. Encryption pads the text with zeros, lays the identity over a copy of
 * the key buffer, runs the cipher and encodes the result; decryption goes the other way and cuts
 * the text at the first control byte. Both directions share KeyFor and RunCipher, so a change to
 * either can make stored values unreadable. The key buffer must have gone through
 * InitPasswordKeyBuffer first, since a short identity leaves some of the buffer's own bytes in the
 * key.
 */
#include "core/password_crypto.h"

#include "platform/crypto/openssl_library.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vexlo {

const char kPasswordKeyDigits[17] = "6127049385731460";

namespace {

constexpr std::size_t kKeyLength = 24;
constexpr std::size_t kBlockSize = 8;
constexpr std::size_t kIvOffset = 32;

// OpenSSL is bound with the first digest or cipher; a context exists only once it is.
const platform::OpenSslLibrary& Crypto()
{
    // Needs the library to be bound already: the deleters run only on existing contexts, and
    // EncryptToBase64 has its cipher text by the time it calls this.
    return *platform::LoadOpenSsl();
}

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { Crypto().EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { Crypto().EVP_MD_CTX_free(context); }
};

// The key buffer with the identity laid over its start. A copy: the caller's buffer stays
// as it was, so a key never keeps bytes of a longer identity used before.
PasswordKeyBuffer KeyFor(const PasswordKeyBuffer& keyBuffer, std::string_view identity)
{
    PasswordKeyBuffer key = keyBuffer;
    // At most 24 bytes are taken, so identities that agree in their first 24 bytes give the same
    // key, and a 10-byte identity leaves bytes 10 to 23 as the buffer had them.
    std::memcpy(key.data(), identity.data(), std::min(identity.size(), kKeyLength));
    return key;
}

// Triple DES (three keys, ECB) of whole blocks without padding; empty on failure.
std::string RunCipher(const PasswordKeyBuffer& key, const std::uint8_t* input, std::size_t size,
                      bool encrypt)
{
    if (size == 0 || size % kBlockSize != 0)
        return {};
    // Without the library nothing is encrypted or decrypted: the caller gets nothing, as for
    // a value it cannot read.
    const platform::OpenSslLibrary* library = platform::LoadOpenSsl();
    if (!library)
        return {};
    const platform::OpenSslLibrary& crypto = *library;
    CipherContext context(crypto.EVP_CIPHER_CTX_new());
    if (!context)
        return {};
    const EVP_CIPHER* cipher = crypto.EVP_des_ede3_ecb();
    if (crypto.EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), key.data() + kIvOffset,
                                 encrypt ? 1 : 0) != 1)
        return {};
    // Padding is on by default and would add a block when encrypting, or look for pad bytes in the
    // last block when decrypting; here 8 bytes in must give 8 bytes out.
    crypto.EVP_CIPHER_CTX_set_padding(context.get(), 0);
    // One block more than the input, as room for what the cipher may write; the resize below cuts
    // it to the bytes written.
    std::string output(size + kBlockSize, '\0');
    int written = 0;
    if (crypto.EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(output.data()),
                                &written, input, static_cast<int>(size)) != 1)
        return {};
    int finalWritten = 0;
    if (crypto.EVP_CipherFinal_ex(context.get(),
                                  reinterpret_cast<unsigned char*>(output.data()) + written,
                                  &finalWritten) != 1)
        return {};
    output.resize(static_cast<std::size_t>(written + finalWritten));
    return output;
}

} // namespace

std::string Md5Hex(const void* data, std::size_t size)
{
    const platform::OpenSslLibrary* library = size != 0 ? platform::LoadOpenSsl() : nullptr;
    if (!library)
        return {};
    const platform::OpenSslLibrary& crypto = *library;
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(crypto.EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!context || crypto.EVP_DigestInit_ex(context.get(), crypto.EVP_md5(), nullptr) != 1 ||
        crypto.EVP_DigestUpdate(context.get(), data, size) != 1 ||
        crypto.EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(digestLength * 2);
    for (unsigned int i = 0; i < digestLength; ++i) {
        // High half first: 0xAF becomes "af".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return text;
}

std::string GetMd5String(std::string_view text)
{
    return Md5Hex(text.data(), text.size());
}

void InitPasswordKeyBuffer(PasswordKeyBuffer& buffer)
{
    buffer.fill(0);
    // Only the 16 digits are copied, not the terminating null, so the two copies fill bytes 32 to
    // 63 exactly.
    std::memcpy(buffer.data() + 32, kPasswordKeyDigits, 16);
    std::memcpy(buffer.data() + 48, kPasswordKeyDigits, 16);
}

std::string EncryptToBase64(const PasswordKeyBuffer& keyBuffer, std::string_view plaintext,
                            std::string_view identity)
{
    if (plaintext.empty())
        return {};
    const PasswordKeyBuffer key = KeyFor(keyBuffer, identity);
    // Rounded up to whole blocks: 9 bytes give (9 + 7) / 8 * 8 = 16, the last seven zero, while 8
    // bytes stay 8 with no zero added.
    std::vector<std::uint8_t> padded((plaintext.size() + kBlockSize - 1) / kBlockSize * kBlockSize,
                                     0);
    std::memcpy(padded.data(), plaintext.data(), plaintext.size());
    const std::string cipherText = RunCipher(key, padded.data(), padded.size(), true);
    if (cipherText.empty())
        return {};
    // Four characters for each three bytes begun, plus the null EVP_EncodeBlock writes at the end:
    // 16 bytes need 4 * 6 + 1 = 25, and the resize to the returned 24 drops the null.
    std::string base64(4 * ((cipherText.size() + 2) / 3) + 1, '\0');
    const int length =
        Crypto().EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                 reinterpret_cast<const unsigned char*>(cipherText.data()),
                                 static_cast<int>(cipherText.size()));
    base64.resize(static_cast<std::size_t>(std::max(length, 0)));
    return base64;
}

std::vector<std::uint8_t> DecodeBase64Blocks(std::string_view base64)
{
    const platform::OpenSslLibrary* crypto = base64.empty() ? nullptr : platform::LoadOpenSsl();
    if (!crypto)
        return {};
    std::vector<std::uint8_t> bytes((base64.size() + 3) / 4 * 3 + 1, 0);
    const int decoded =
        crypto->EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                static_cast<int>(base64.size()));
    if (decoded < 0)
        return {};
    bytes.resize((base64.size() + 3) / 4 * 3);
    return bytes;
}

std::string DecryptFromBase64(std::string_view base64, std::string_view identity,
                              const PasswordKeyBuffer& keyBuffer)
{
    // "=" padding never counts: the byte count is rounded down to whole blocks.
    const std::size_t count = (base64.size() + 3) / 4 * 3 / kBlockSize * kBlockSize;
    // 24 characters give 27 / 4 * 3 = 18 bytes, rounded down to 16; four characters give 3 bytes
    // and so a count of 0.
    if (count == 0)
        return {};
    const std::vector<std::uint8_t> bytes = DecodeBase64Blocks(base64);
    if (bytes.size() < count)
        return {};
    const PasswordKeyBuffer key = KeyFor(keyBuffer, identity);
    std::string plain = RunCipher(key, bytes.data(), count, false);
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 letters, would
    // otherwise compare as negative and end the text early.
    const auto end = std::find_if(plain.begin(), plain.end(),
                                  [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    plain.erase(end, plain.end());
    return plain;
}

void EncryptPassword(std::string_view identity, const PasswordKeyBuffer& keyBuffer,
                     std::string_view password, std::string& result)
{
    result = EncryptToBase64(keyBuffer, password, identity);
}

void DecryptPassword(std::string_view identity, const PasswordKeyBuffer& keyBuffer,
                     std::string_view base64, std::string& result)
{
    // A wrong identity decrypts to arbitrary bytes; they must still make valid text.
    result = platform::MakeValidUtf8(DecryptFromBase64(base64, identity, keyBuffer));
}

} // namespace vexlo
