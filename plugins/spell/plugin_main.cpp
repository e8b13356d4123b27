// The library's one plug-in object, made when the library is loaded.

#include "plugins/spell/spell_checker.h"

namespace {

vexlo::spell::SpellChecker g_spellChecker;

} // namespace
