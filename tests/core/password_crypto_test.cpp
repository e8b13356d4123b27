/*
 * Pins down the exact bytes of the password handling, since stored passwords are exchanged with
 * other programs. A key buffer is prepared once with InitPasswordKeyBuffer and then passed, with
 * an identity, to EncryptPassword or DecryptPassword; the identity makes the actual key. Known
 * digests and stored texts serve as fixed points, and the remaining tests cover empty or
 * unreadable input, overlong identities, a reused buffer and a wrong identity.
 */
#include "core/password_crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo {
namespace {

TEST(PasswordCryptoTest, Md5IsLowercaseHexOfTheUtf8Bytes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, // nothing in, nothing out: not the digest of the empty input
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "884c73f2b5319ab2bbda84aacb14ec68"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(GetMd5String(text), digest) << text;
    // A length of 0 gives an empty string here as well, matching the first row above.
    EXPECT_EQ(Md5Hex("abc", 0), "");
    const unsigned char zeros[3] = {0, 0, 0};
    EXPECT_EQ(Md5Hex(zeros, 3), "693e9af84d3dfcc71e640e005bdc5e2e"); // NULs are bytes too
}

TEST(PasswordCryptoTest, KeyBufferHoldsZerosThenTheDigitsTwice)
{
    PasswordKeyBuffer buffer;
    // Filled with a value other than zero first, so the zeros found below must have been written
    // by the call.
    buffer.fill(0xAA);
    InitPasswordKeyBuffer(buffer);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(buffer[i], 0) << i;
    const std::string digits(kPasswordKeyDigits);
    ASSERT_EQ(digits.size(), 16u);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    // The layout is 32 zero bytes, the 16 digits at 32 to 47 and the same digits again at 48 to
    // 63.
    EXPECT_EQ(std::string(buffer.begin() + 32, buffer.begin() + 48), digits);
    EXPECT_EQ(std::string(buffer.begin() + 48, buffer.end()), digits);
}

struct CipherCase
{
    std::string identity;
    std::string password;
    std::string stored;
};

// The stored forms were made with the openssl command (des-ede3, ECB, no padding, the
// identity zero-filled to 24 bytes as key, the password zero-filled to whole blocks): the
// server and other workstations read exactly these texts.
TEST(PasswordCryptoTest, EncryptsToTheStoredFormOthersRead)
{
    // Eight bytes fill one cipher block, and 8 bytes make 12 Base64 characters. Nine bytes are
    // filled up to two blocks, and 16 bytes make 24 characters. The third password has six letters
    // but 10 bytes in UTF-8, so it takes two blocks too.
    const CipherCase cases[] = {
        {"ZTjan@example.comIM", "password", "HjHFrU5aaRY="},              // 8 bytes: 12 chars
        {"ZTjan@example.comIM", "password1", "HjHBmE7ouYBG/1BjHuZZmA=="}, // 9 bytes: 24 chars
        {"ZTjan@example.comIM", "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "EhHRi9N/yl0XT5wDz9rPoQ=="},
        {"ZTverylonglogin@example.comSIP", "secret", "fmA2I6zLFLM="},
        {"", "secret", "JcqhxFFa3Vs="},
    };
    PasswordKeyBuffer key;
    InitPasswordKeyBuffer(key);
    for (const CipherCase& c : cases) {
        // The stale text shows that the output is replaced, not appended to; the tests below start
        // from it for the same reason.
        std::string stored = "stale";
        EncryptPassword(c.identity, key, c.password, stored);
        EXPECT_EQ(stored, c.stored) << c.password;
        std::string password = "stale";
        DecryptPassword(c.identity, key, c.stored, password);
        EXPECT_EQ(password, c.password) << c.stored;
    }
}

TEST(PasswordCryptoTest, EmptyInEmptyOut)
{
    PasswordKeyBuffer key;
    InitPasswordKeyBuffer(key);
    std::string result = "stale";
    EncryptPassword("ZTx", key, "", result);
    EXPECT_EQ(result, "");
    // Each text fails in its own way: "AAAA" is proper Base64 but yields 3 bytes, less than one
    // block of 8, and the last has 10 characters, not a multiple of four. The result is emptied,
    // so a caller cannot mistake an old value for a password.
    const std::string undecryptable[] = {"", "abc", "@@@@@@@@@@@@", "AAAA", "HjHFrU5aaR"};
    for (const std::string& text : undecryptable) {
        result = "stale";
        DecryptPassword("ZTx", key, text, result);
        EXPECT_EQ(result, "") << text;
    }
    EXPECT_EQ(EncryptToBase64(key, "", "ZTx"), "");
    EXPECT_TRUE(DecodeBase64Blocks("").empty());
    EXPECT_TRUE(DecodeBase64Blocks("!!!!").empty());
}

TEST(PasswordCryptoTest, OnlyTheFirstTwentyFourIdentityBytesMakeTheKey)
{
    PasswordKeyBuffer key;
    InitPasswordKeyBuffer(key);
    std::string a;
    std::string b;
    // The two identities are equal up to byte 27 and differ only after it, beyond the 24 bytes
    // that are used, so they share one key.
    EncryptPassword("ZTverylonglogin@example.comSIP", key, "secret", a);
    EncryptPassword("ZTverylonglogin@example.comIM_", key, "secret", b);
    EXPECT_EQ(a, b);
}

TEST(PasswordCryptoTest, KeyDependsOnlyOnTheIdentityNotOnEarlierUses)
{
    PasswordKeyBuffer key;
    InitPasswordKeyBuffer(key);
    std::string afterLong;
    std::string fresh;
    std::string ignored;
    // This identity fills all 24 key bytes, while the next has only 19. The last 5 must be zeroed
    // again on each use, or remains of the longer one would change the result.
    EncryptPassword("ZTverylonglogin@example.comSIP", key, "x", ignored);
    EncryptPassword("ZTjan@example.comIM", key, "password", afterLong);
    PasswordKeyBuffer freshKey;
    InitPasswordKeyBuffer(freshKey);
    EncryptPassword("ZTjan@example.comIM", freshKey, "password", fresh);
    EXPECT_EQ(afterLong, fresh);
    EXPECT_EQ(afterLong, "HjHFrU5aaRY=");
}

TEST(PasswordCryptoTest, WrongIdentityGivesOtherTextNeverAnError)
{
    PasswordKeyBuffer key;
    InitPasswordKeyBuffer(key);
    std::string stored;
    EncryptPassword("ZTjan@example.comIM", key, "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", stored);
    std::string result;
    // The stored form carries nothing that tells a right key from a wrong one, so a caller cannot
    // learn from the result that the identity was wrong.
    DecryptPassword("ZTola@example.comIM", key, stored, result);
    EXPECT_NE(result, "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87");
    // Whatever comes out is text: valid UTF-8 without control characters.
    for (const char c : result)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20);
}

TEST(PasswordCryptoTest, DecryptedTextEndsAtAControlCharacter)
{
    PasswordKeyBuffer key;
    InitPasswordKeyBuffer(key);
    std::string result;
    // Decryption yields all 8 bytes, but the text stops before the 0x01 and "cdefg" is dropped.
    DecryptPassword("ZTjan@example.comIM", key, "Cnu2P9b3KnM=", result); // "ab\x01cdefg"
    EXPECT_EQ(result, "ab");
    std::string stored;
    // The literal is in two pieces because a hex escape takes in all hex digits that follow, and
    // c, d, e and f are such digits. Encrypting keeps the whole password, so one with a control
    // character does not survive the round trip.
    EncryptPassword("ZTjan@example.comIM", key,
                    std::string("ab\x01"
                                "cdefg"),
                    stored);
    EXPECT_EQ(stored, "Cnu2P9b3KnM=");
}

TEST(PasswordCryptoTest, Base64BlocksDecodeWithPaddingAsTrailingZeros)
{
    const std::vector<std::uint8_t> bytes = DecodeBase64Blocks("YWJjZA==");
    // Eight characters always count as 6 bytes, 3 for every 4, although only "abcd" was encoded.
    // The size therefore does not tell the true length: a 12-character stored password decodes to
    // 9 bytes, of which 8 are its block.
    ASSERT_EQ(bytes.size(), 6u);
    EXPECT_EQ(bytes[0], 'a');
    EXPECT_EQ(bytes[3], 'd');
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5], 0);
}

} // namespace
} // namespace vexlo
