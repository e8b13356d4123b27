#include "preferences/cipher_identity.h"

#include "core/settings/operator_store.h"

namespace vexlo {

std::string MakeCipherIdentity(std::string_view suffix)
{
    std::string identity = "ZT";
    identity += GetCurrentOperatorId();
    identity += suffix;
    return identity;
}

} // namespace vexlo
