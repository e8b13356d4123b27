// The dictionaries dialog: the user lexicon files and the words of the chosen one. Words
// and files are written as they change; the plug-in opens the lexicons again afterwards.

#include "plugins/spell/spell_checker.h"
#include "plugins/spell/spell_engine.h"
#include "plugins/spell/spell_texts.h"
#include "plugins/spell/text_lexicon.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace vexlo::spell {

namespace {

QString ToQ(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

// Reads a dictionary file into the lexicon; false when a file is there but cannot be read
// (one saved as UTF-16 included: writing it back as UTF-8 lines would break it). A missing
// file reads as an empty lexicon.
bool ReadLexicon(const std::string& path, TextLexicon& lexicon)
{
    std::string bytes;
    if (ReadFileBytes(path, bytes)) {
        if (!IsLexiconText(bytes))
            return false;
        lexicon.Parse(bytes);
        return true;
    }
    return !IsPresent(path);
}

QString UnreadableText()
{
    return QStringLiteral("The dictionary file could not be read; it is left as it is.");
}

class DictionariesDialog final : public QDialog
{
public:
    explicit DictionariesDialog(SpellChecker& checker) : m_checker(checker)
    {
        setObjectName(QStringLiteral("SpellDictionariesDialog"));
        setWindowTitle(QStringLiteral("Spelling Dictionaries"));
        m_folder = checker.GetUserDictionaryFolder();

        auto* files = new QVBoxLayout;
        auto* filesCaption = new QLabel(QStringLiteral("Dictionary F&iles:"));
        filesCaption->setTextFormat(Qt::PlainText);
        files->addWidget(filesCaption);
        m_files = new QListWidget;
        m_files->setObjectName(QStringLiteral("files"));
        files->addWidget(m_files);
        m_fileName = new QLineEdit;
        m_fileName->setObjectName(QStringLiteral("fileName"));
        m_fileName->setPlaceholderText(QStringLiteral("name.tlx"));
        files->addWidget(m_fileName);
        m_addFile = new QPushButton(QStringLiteral("Add &Dictionary"));
        auto* removeFile = new QPushButton(QStringLiteral("&Remove Dictionary"));
        files->addWidget(m_addFile);
        files->addWidget(removeFile);

        auto* words = new QVBoxLayout;
        auto* wordsCaption = new QLabel(QStringLiteral("&Words:"));
        wordsCaption->setTextFormat(Qt::PlainText);
        words->addWidget(wordsCaption);
        m_words = new QListWidget;
        m_words->setObjectName(QStringLiteral("words"));
        words->addWidget(m_words);
        m_word = new QLineEdit;
        m_word->setObjectName(QStringLiteral("word"));
        words->addWidget(m_word);
        m_addWord = new QPushButton(QStringLiteral("&Add Word"));
        auto* deleteWord = new QPushButton(QStringLiteral("D&elete Word"));
        words->addWidget(m_addWord);
        words->addWidget(deleteWord);

        auto* columns = new QHBoxLayout;
        columns->addLayout(files);
        columns->addLayout(words);
        m_problem = new QLabel;
        // Names files and words the operator typed: never rich text.
        m_problem->setTextFormat(Qt::PlainText);
        m_problem->setObjectName(QStringLiteral("problem"));
        auto* close = new QPushButton(QStringLiteral("Cl&ose"));
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(columns);
        layout->addWidget(m_problem);
        layout->addWidget(close, 0, Qt::AlignRight);

        for (const std::u16string& file :
             SplitFiles(checker.Registry().GetEntry(u"UserLexFiles").GetString()))
            m_files->addItem(ToQ(file));
        connect(m_files, &QListWidget::currentRowChanged, this, [this] { ShowWords(); });
        connect(m_addFile, &QPushButton::clicked, this, [this] { AddFile(); });
        connect(removeFile, &QPushButton::clicked, this, [this] { RemoveFile(); });
        connect(m_addWord, &QPushButton::clicked, this, [this] { ChangeWord(true); });
        connect(deleteWord, &QPushButton::clicked, this, [this] { ChangeWord(false); });
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        // Enter in a box adds what was typed there: left to the dialog, it would press
        // whichever button is the default, the other box's one.
        m_fileName->installEventFilter(this);
        m_word->installEventFilter(this);
        if (m_files->count() > 0)
            m_files->setCurrentRow(0);
        TellNoFolder();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && (watched == m_fileName || watched == m_word)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The keys and modifiers the dialog itself takes for its default button.
            const bool enter =
                (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() == Qt::NoModifier ||
                 (key->key() == Qt::Key_Enter && key->modifiers() == Qt::KeypadModifier));
            if (enter) {
                auto* box = static_cast<QLineEdit*>(watched);
                // An empty box adds nothing; the key is still the box's, not another button's.
                if (!box->text().trimmed().isEmpty())
                    (box == m_word ? m_addWord : m_addFile)->click();
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    static std::vector<std::u16string> SplitFiles(const std::u16string& list)
    {
        std::vector<std::u16string> files;
        for (const QString& part : ToQ(list).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!part.trimmed().isEmpty())
                files.push_back(part.trimmed().toStdU16String());
        }
        return files;
    }

    // Without the folder of the operator's dictionaries a name would be a file of the
    // working folder, which the plug-in never opens: nothing is written, and the operator
    // learns why. True when the folder is missing.
    bool TellNoFolder()
    {
        if (!m_folder.empty())
            return false;
        m_problem->setText(ToQ(m_checker.LoadText(kNoDictionaryFolderText))
                               .arg(QString::fromStdString(m_checker.UserDictionaryFolderPath())));
        return true;
    }

    std::string CurrentPath() const
    {
        const QListWidgetItem* item = m_files->currentItem();
        if (!item || m_folder.empty())
            return {};
        return m_folder + item->text().toStdString();
    }

    void ShowWords()
    {
        m_words->clear();
        const std::string path = CurrentPath();
        if (path.empty())
            return;
        TextLexicon lexicon;
        if (!ReadLexicon(path, lexicon)) {
            m_problem->setText(UnreadableText());
            return;
        }
        m_problem->clear();
        for (const auto& [word, entry] : lexicon.Entries())
            m_words->addItem(ToQ(word));
    }

    void StoreFiles()
    {
        QStringList names;
        for (int i = 0; i < m_files->count(); ++i)
            names << m_files->item(i)->text();
        m_checker.Registry()
            .GetEntry(u"UserLexFiles")
            .SetString(names.join(QLatin1Char(',')).toStdU16String());
    }

    void AddFile()
    {
        if (TellNoFolder())
            return;
        const QString name = m_fileName->text().trimmed();
        // A plain file name of a text lexicon, kept in the user dictionary folder. The
        // plug-in opens no name with a backslash or a NUL: such a one would drop out of the
        // list at the next start while its words looked kept.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char(',')) ||
            name.contains(QLatin1Char('\\')) || name.contains(QChar(u'\0')) ||
            name.startsWith(QLatin1Char('.')) || !name.endsWith(QStringLiteral(".tlx"))) {
            m_problem->setText(QStringLiteral("A dictionary is a file name ending in \".tlx\"."));
            return;
        }
        // File names tell capitals apart here: "Team.tlx" is another file than "team.tlx".
        if (!m_files->findItems(name, Qt::MatchFixedString | Qt::MatchCaseSensitive).isEmpty())
            return;
        const std::string path = m_folder + name.toStdString();
        // Only a file that is not there yet is made; one that is there keeps its words, those
        // another instance made it with and added meanwhile too.
        std::optional<WordFileLock> lock;
        if (!IsPresent(path))
            lock.emplace(path);
        if (lock && !lock->IsHeld()) {
            m_problem->setText(QStringLiteral("The dictionary file could not be created."));
            return;
        }
        if (IsPresent(path)) {
            if (std::string bytes; !ReadFileBytes(path, bytes) || !IsLexiconText(bytes)) {
                m_problem->setText(UnreadableText());
                return;
            }
        } else if (!WriteFileBytes(path, TextLexicon().Serialize())) {
            m_problem->setText(QStringLiteral("The dictionary file could not be created."));
            return;
        }
        m_files->addItem(name);
        m_files->setCurrentRow(m_files->count() - 1);
        m_problem->clear();
        StoreFiles();
    }

    void RemoveFile()
    {
        delete m_files->takeItem(m_files->currentRow());
        StoreFiles();
        ShowWords();
    }

    void ChangeWord(bool add)
    {
        if (TellNoFolder())
            return;
        const std::string path = CurrentPath();
        if (path.empty())
            return;
        // From reading to writing: another instance's change of the file meanwhile would be
        // written over.
        const WordFileLock lock(path);
        if (!lock.IsHeld()) {
            m_problem->setText(QStringLiteral("The dictionary file could not be written."));
            return;
        }
        TextLexicon lexicon;
        // Writing what could not be read would leave the file with this one change only.
        if (!ReadLexicon(path, lexicon)) {
            m_problem->setText(UnreadableText());
            return;
        }
        bool changed = false;
        if (add) {
            const std::u16string word = m_word->text().trimmed().toStdU16String();
            changed = lexicon.Add(word, kActionIgnore);
            if (!changed && !word.empty()) {
                m_problem->setText(QStringLiteral(
                    "A word with a line break, a TAB or a NUL in it, or one that starts with "
                    "\"#\", cannot be kept in a dictionary."));
                return;
            }
        } else if (const QListWidgetItem* item = m_words->currentItem()) {
            changed = lexicon.Remove(item->text().toStdU16String());
        }
        if (!changed)
            return;
        if (!WriteFileBytes(path, lexicon.Serialize())) {
            m_problem->setText(QStringLiteral("The dictionary file could not be written."));
            return;
        }
        m_problem->clear();
        m_word->clear();
        ShowWords();
    }

    SpellChecker& m_checker;
    std::string m_folder;
    QListWidget* m_files = nullptr;
    QLineEdit* m_fileName = nullptr;
    QPushButton* m_addFile = nullptr;
    QListWidget* m_words = nullptr;
    QLineEdit* m_word = nullptr;
    QPushButton* m_addWord = nullptr;
    QLabel* m_problem = nullptr;
};

} // namespace

void RunDictionariesDialog(SpellChecker& checker)
{
    DictionariesDialog dialog(checker);
    dialog.exec();
}

} // namespace vexlo::spell
