#include "preferences/cipher_identity.h"

#include "core/settings/operator_store.h"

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

} // namespace vexlo
