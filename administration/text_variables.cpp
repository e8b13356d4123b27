#include "administration/text_variables.h"

namespace vexlo {

std::string ExpandTextVariables(std::string_view text, const std::string*, bool)
{
    return std::string(text);
}

} // namespace vexlo
