/*
 * Builds the identity text that stored passwords are encrypted under and checks whether a
 * deciphered password fits its stored form. The check enciphers the plain text again under the
 * same identity and compares the blocks, so it depends on equal input giving equal output.
 */
#include "preferences/cipher_identity.h"

#include "core/password_crypto.h"
#include "core/settings/operator_store.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vexlo {

std::string MakeCipherIdentity(std::string_view suffix)
{
    return MakeCipherIdentityFor(GetCurrentOperatorId(), suffix);
}

std::string MakeCipherIdentityFor(std::string_view operatorId, std::string_view suffix)
{
    std::string identity = "ZT";
    identity += operatorId;
    identity += suffix;
    return identity;
}

bool DecipheredWhole(std::string_view stored, std::string_view plain, std::string_view identity)
{
    const std::vector<std::uint8_t> blocks = DecodeBase64Blocks(stored);
    // As deciphering counts them: the "=" padding never does.
    const std::size_t count = (stored.size() + 3) / 4 * 3 / 8 * 8;
    // count covers whole 8-byte blocks: 24 stored characters make 18 bytes, hence 16. Fewer
    // decoded bytes would let the comparison run past the end.
    if (plain.empty() || count < plain.size() || blocks.size() < count)
        return false;
    std::string filled(plain);
    filled.resize(count, '\0');
    PasswordKeyBuffer keys{};
    InitPasswordKeyBuffer(keys);
    const std::vector<std::uint8_t> again =
        DecodeBase64Blocks(EncryptToBase64(keys, filled, identity));
    return again.size() >= count &&
           std::equal(blocks.begin(), blocks.begin() + count, again.begin());
}

} // namespace vexlo
