/*
 * Looks up a wording by number and language in a constant table built into the program. A lookup
 * finds the row by id first, picks the column for the host's language afterwards, and hands the
 * caller a string of its own. Nothing here changes state, so no set-up call has to come first and
 * lookups may run on several threads at once. Short labels, whole error messages and a list of
 * file names all take this same route.
 */
#include "plugins/spell/spell_texts.h"

namespace vexlo::spell {

namespace {

// One row of the table. The pointers refer to string literals, which last as long as the program's
// code, so a row owns nothing and needs no clean-up. LoadText builds its result straight from the
// chosen pointer: a column left out of a new row would be null, and building a string from null is
// undefined. Where a wording has no translation, the English one is repeated, as in the Czech
// column of 813.
struct Text
{
    // Compared for equality and not used as an index, so the numbers may have gaps (831 is
    // followed by 833) and the rows may stand in any order. With two rows of one id, the later one
    // could not be reached.
    std::uint32_t id;
    // Doubles as the fallback for host languages other than Polish and Czech, so it must make
    // sense to readers of any of them.
    const char16_t* english;
    const char16_t* polish;
    const char16_t* czech;
};

// The wordings go out exactly as written: "%1", "&" and "\n" are left in the text for the caller
// to handle, and a message with "%1" needs it in all three columns. Rows 808 and 816 are not
// translations of one phrase: Polish has the sscepl files and "Polski", while English and Czech
// share the ssceam files and "American English". Long messages are made of adjacent literals that
// join with nothing between them, hence the blank at the end of every piece but the last.
constexpr Text kTexts[] = {
    {801, u"No Suggestions", u"Brak Sugestii", u"Žádné návrhy"},
    {802, u"Add Word", u"Dodaj", u"Přidat slovo"},
    {803, u"Ignore All", u"Ignoruj wszystkie", u"Ignorovat vše"},
    {804, u"&Options", u"&Opcje", u"&Nastavení"},
    {805, u"&Dictionaries", u"&Słowniki", u"&Slovníky"},
    {806, u"&Check Spelling", u"Sprawdź &pisownię", u"&Zkontrolovat pravopis"},
    {807, u"Remove repeated word", u"Usuń powtarzający się wyraz", u"Odstranit opakující se slova"},
    {808, u"ssceam2.clx,ssceam.tlx", u"sscepl2.clx,sscepl.tlx", u"ssceam2.clx,ssceam.tlx"},
    {809, u"Spelling", u"Sprawdzanie pisowni", u"Kontrola pravopisu"},
    {810, u"Slow but accurate", u"Wolne ale dokładne", u"Pomalu a pečlivě"},
    {811, u"Moderately fast but accurate", u"Dość szybkie i dokładne", u"Poměrně rychle a pečlivě"},
    {812, u"Fast but less accurate", u"Szybkie ale mniej dokładne", u"Rychle a méně přesně"},
    {813, u"American English", u"Angielski amerykański", u"American English"},
    {814, u"British English", u"Angielski brytyjski", u"British English"},
    {815, u"Polish", u"Polski", u"Polish"},
    {816, u"American English", u"Polski", u"American English"},
    {817, u"Ignore capitalized words\ne.g., Canada",
     u"Ignoruj wyrazy rozpoczęte wielką literą\nnp. Kanada",
     u"Přeskakovat slova začínající velkým písmenem\nnapř., Kanada"},
    {818, u"Ignore all-caps words\ne.g., ASAP",
     u"Ignoruj wyrazy pisane wielkimi literami\nnp. ZENTRAVO",
     u"Přeskakovat slova s VELKÝMI PÍSMENY\nnapř., ASAP"},
    {819, u"Ignore words with numbers\ne.g., Win2000", u"Ignoruj wyrazy z cyframi\nnp. Win2000",
     u"Přeskakovat slova obsahující číslice\nnapř., Win2000"},
    {820, u"Ignore words with mixed case\ne.g., SuperBase",
     u"Ignoruj wyrazy z mieszaną wielkością liter\nnp RizerodRuzaru",
     u"Ignorovat spojená slova\nnapř., SuperAkce"},
    {821, u"Ignore domain names\ne.g., xyz.com", u"Ignoruj nazwy domen\nnp. xyz.com",
     u"Ignorovat internetové domény\nnapř., xyz.com"},
    {822, u"Report doubled words\ne.g., the the",
     u"Zgłaszaj powtarzające się wyrazy\nnp. wyraz wyraz",
     u"Označit opakující se slova\nnapř., ale ale"},
    {823, u"Case sensitive", u"Rozróżniaj wielkość liter", u"Rozlišovat velká a malá písmena"},
    {824, u"Phonetic suggestions (English only)",
     u"Wyszukiwanie fonetyczne (tylko w języku angielskim)",
     u"Navrhnout fonetické změny (Pouze pro Anglický jazyk)"},
    {825, u"Typographical suggestions", u"Wyszukiwanie typograficzne",
     u"Navrhnout typografické změny"},
    {826, u"Suggest split words", u"Proponuj rozdzielanie wyrazów", u"Navrhnout rozdělení slov"},
    {827, u"Auto correct", u"Autokorekta", u"Automatické opravy"},
    {828, u"Main Dictionary language", u"Język\nWybór języku słownika", u"Jazyk slovníku"},
    {829, u"Suggestions\nSpeed and accuracy of finding suggestions",
     u"Propozycje\nSzybkość i dokładność wyszukiwania propozycji",
     u"Navrhnout opravy\nRychlost a relevace při návrhování oprav."},
    {830, u"Spellchecker options", u"Ustawienia sprawdzania pisowni",
     u"Nastavení kontroly pravopisu"},
    {831, u"Dictionary and suggestions options", u"Ustawienia słownika i wyszukiwania",
     u"Nastavení slovníků a návrhů oprav"},
    {833, u"Enable spell checking", u"Włącz sprawdzanie pisowni", u"Zapnout kontrolu pravopisu"},
    {834,
     u"The word could not be added: the user dictionary file could not be written. Check that "
     u"the disk has room and that the dictionaries folder may be changed, then add it again.",
     u"Nie udało się dodać wyrazu: nie można zapisać pliku słownika użytkownika. Sprawdź, czy "
     u"na dysku jest miejsce i czy folder słowników można zmieniać, a potem dodaj go ponownie.",
     u"Slovo se nepodařilo přidat: soubor uživatelského slovníku nelze zapsat. Zkontrolujte, "
     u"zda je na disku místo a zda lze složku slovníků měnit, a pak je přidejte znovu."},
    {kNoDictionaryText,
     u"Spelling is not checked: the dictionary \"%1\" could not be opened, so no misspelt word "
     u"is underlined. Check that the dictionary is installed, or choose another language on "
     u"the Spelling page of the preferences.",
     u"Pisownia nie jest sprawdzana: nie można otworzyć słownika \"%1\", więc żaden błędny "
     u"wyraz nie jest podkreślany. Sprawdź, czy słownik jest zainstalowany, lub wybierz inny "
     u"język na stronie Sprawdzanie pisowni w ustawieniach.",
     u"Pravopis se nekontroluje: slovník \"%1\" nelze otevřít, a proto není podtrženo žádné "
     u"chybné slovo. Zkontrolujte, zda je slovník nainstalován, nebo zvolte jiný jazyk na "
     u"stránce Kontrola pravopisu v nastavení."},
    {kUnreadableLexiconText,
     u"Your dictionary \"%1\" could not be read, so the words in it are underlined as misspelt "
     u"until it can be read again. The file is left as it is.",
     u"Nie można odczytać słownika \"%1\", więc zapisane w nim wyrazy są podkreślane jako "
     u"błędne, dopóki nie da się go znowu odczytać. Plik pozostaje bez zmian.",
     u"Slovník \"%1\" nelze přečíst, a proto jsou slova v něm podtržena jako chybná, dokud "
     u"jej nepůjde znovu přečíst. Soubor zůstává beze změny."},
    {kNoUserDictionaryText,
     u"Words cannot be added to your dictionary: the file \"%1\" could not be created or "
     u"read. Check that its folder exists and may be changed.",
     u"Nie można dodawać wyrazów do słownika: nie udało się utworzyć ani odczytać pliku "
     u"\"%1\". Sprawdź, czy jego folder istnieje i czy można go zmieniać.",
     u"Do slovníku nelze přidávat slova: soubor \"%1\" nelze vytvořit ani přečíst. "
     u"Zkontrolujte, zda jeho složka existuje a zda ji lze měnit."},
    {kTextChangedText,
     u"The word was not replaced: the text in the input changed while the menu was open. "
     u"Right-click the word again to choose a suggestion.",
     u"Wyraz nie został zastąpiony: tekst w polu zmienił się, gdy menu było otwarte. Kliknij "
     u"wyraz ponownie prawym przyciskiem, aby wybrać podpowiedź.",
     u"Slovo nebylo nahrazeno: text v poli se změnil, zatímco byla nabídka otevřená. Klepněte "
     u"na slovo znovu pravým tlačítkem a zvolte návrh."},
    {kNotAddedText,
     u"The word was not added to your dictionary: the text in the input changed while the "
     u"menu was open. Right-click the word again to add it.",
     u"Wyraz nie został dodany do słownika: tekst w polu zmienił się, gdy menu było otwarte. "
     u"Kliknij wyraz ponownie prawym przyciskiem, aby go dodać.",
     u"Slovo nebylo přidáno do slovníku: text v poli se změnil, zatímco byla nabídka otevřená. "
     u"Klepněte na slovo znovu pravým tlačítkem a přidejte je."},
    {kNotIgnoredText,
     u"The word was not ignored: the text in the input changed while the menu was open. "
     u"Right-click the word again to ignore it.",
     u"Wyraz nie został zignorowany: tekst w polu zmienił się, gdy menu było otwarte. Kliknij "
     u"wyraz ponownie prawym przyciskiem, aby go zignorować.",
     u"Slovo nebylo ignorováno: text v poli se změnil, zatímco byla nabídka otevřená. Klepněte "
     u"na slovo znovu pravým tlačítkem a ignorujte je."},
    {kNoDictionaryFolderText,
     u"Your dictionaries cannot be changed: their folder \"%1\" could not be created. Check "
     u"that it may be created and changed, then open this window again.",
     u"Nie można zmieniać słowników: nie udało się utworzyć ich folderu \"%1\". Sprawdź, czy "
     u"można go utworzyć i zmieniać, a potem otwórz to okno ponownie.",
     u"Slovníky nelze měnit: jejich složku \"%1\" se nepodařilo vytvořit. Zkontrolujte, zda "
     u"ji lze vytvořit a měnit, a pak toto okno otevřete znovu."},
};

} // namespace

// Returns a copy, which the caller may change, for instance to fill in "%1", without touching the
// table. For example, id 802 gives "Dodaj" with host language 1045, "Přidat slovo" with 1029 and
// "Add Word" with 1033.
std::u16string LoadText(std::uint32_t id, std::uint32_t hostLanguage)
{
    // A plain scan from the top is enough for a table of forty rows, and it spares the rows from
    // having to be kept sorted.
    for (const Text& text : kTexts) {
        // The id is settled before the language is looked at, so an unknown id ends the same way
        // in every language.
        if (text.id != id)
            continue;
        // The whole number has to match. The lexicons number languages differently:
        // kLanguagePolish in text_lexicon.h is 0x706C, not 1045, and passing that value here would
        // give the English text.
        if (hostLanguage == kLanguagePolishId)
            return text.polish;
        if (hostLanguage == kLanguageCzechId)
            return text.czech;
        // Reached for any other language number, zero included, so a known id still yields a text
        // when the host's language is not one of the three.
        return text.english;
    }
    // An unknown id is no error here: the empty string is the sole sign of it, as no row has an
    // empty text.
    return {};
}

} // namespace vexlo::spell
