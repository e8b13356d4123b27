#include "preferences/cipher_identity.h"

#include "preferences/operator_store.h"

namespace vexlo {

std::string MakeCipherIdentity(std::string_view suffix)
{
    std::string identity = "ZT";
    identity += GetCurrentOperatorId();
    identity += suffix;
    return identity;
}

} // namespace vexlo
