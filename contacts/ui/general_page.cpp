#include "contacts/ui/general_page.h"

#include "administration/rights_manager.h"
#include "contacts/ui/field_dlgs.h"
#include "contacts/ui/rizerod_details.h"
#include "contacts/ui/rizerod_dlg.h"
#include "controls/avatar.h"
#include "controls/captions.h"
#include "controls/dialog.h"
#include "controls/owned_dialog.h"
#include "controls/page_templates.h"
#include "core/chosen_file.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"
#include "telephony/ui/phone_number_dlg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QPushButton>
#include <QTemporaryFile>
#include <QToolButton>

#include <array>
#include <charconv>
#include <functional>

namespace vexlo {

namespace {

// How much of notes longer than the box takes is kept: never part of a character as the
// operator sees it, neither half of an emoji (the half would be saved as a character of its
// own) nor a letter without its combining accent or one flag of a pair (another letter or
// flag would be saved).
qsizetype NotesKeptLength(const QString& text)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(GeneralPage::kNotesLimit);
    if (characters.isAtBoundary())
        return GeneralPage::kNotesLimit;
    const qsizetype start = characters.toPreviousBoundary();
    if (start > 0)
        return start;
    // One letter under more marks than the box holds: cut among its marks rather than leave
    // the notes empty, still never inside a surrogate pair.
    return text.at(GeneralPage::kNotesLimit - 1).isHighSurrogate() ? GeneralPage::kNotesLimit - 1
                                                                   : GeneralPage::kNotesLimit;
}

constexpr std::uint32_t kWrongExtensionTextId = 34890;
constexpr std::uint32_t kTooBigTextId = 34707;
// "The file holds no picture that can be shown: %1. ..."
constexpr std::uint32_t kNoPictureTextId = 61533;
// "The picture could not be kept for saving: %1 cannot be written. ..."
constexpr std::uint32_t kNotKeptTextId = 61545;
// "(Enter group name)": what the group box shows for a contact without a group.
constexpr std::uint32_t kEnterGroupTextId = 35071;
constexpr std::uint32_t kFullNameLabelTextId = 61781;   // "Full Name:"
constexpr std::uint32_t kJobTitleLabelTextId = 61782;   // "Job Title:"
constexpr std::uint32_t kCompanyLabelTextId = 61783;    // "Company:"
constexpr std::uint32_t kGroupLabelTextId = 61784;      // "Group:"
constexpr std::uint32_t kEmailLabelTextId = 61785;      // "E-mail:"
constexpr std::uint32_t kWebAddressLabelTextId = 61780; // "Web address:"
// The command that picks the picture; the page's "Change picture..." button sends it.
constexpr int kChoosePictureId = 658;
constexpr const char* kOwnProfileRight = "OPERATORS_EDIT_MY_PROFILE";

constexpr std::array<GeneralPage::Slot, GeneralPage::kSlotCount> kSlots = {{
    {1, "ZENTRAVO", 882, 883, 643},
    {2, "VEXLO", 884, 885, 644},
    {3, "MSN", 888, 889, 645},
    {4, "ICQ", 892, 893, 646},
    {5, "proxyim_4_AIM", 896, 897, 647},
    {6, "workphone", 886, 887, 637},
    {7, "mobile", 890, 891, 638},
    {8, "homephone", 894, 895, 639},
}};

// Runs an action when the watched label is clicked.
class LabelClickFilter final : public QObject
{
public:
    LabelClickFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), m_action(std::move(action))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_action();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

GeneralPage::PictureChooser& PictureChooserHook()
{
    static GeneralPage::PictureChooser chooser;
    return chooser;
}

GeneralPage::SlotMenuChooser& SlotMenuHook()
{
    static GeneralPage::SlotMenuChooser chooser;
    return chooser;
}

template <typename T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

std::string ValueOf(const Rizerod& contact, std::string_view name)
{
    Property field;
    return GetRizerodStore().FindPropertyByName(&field, name) ? contact.GetProperty(field.key)
                                                              : std::string();
}

std::string KeyOfName(std::string_view name)
{
    Property field;
    return GetRizerodStore().FindPropertyByName(&field, name) ? field.key : std::string();
}

// Multi-line values travel with CR LF line ends; the edit works with LF.
QString ToEditText(const std::string& value)
{
    return QString::fromStdString(value).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::string FromEditText(QString text)
{
    return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString();
}

QLabel* Heading(const char* text, int id, QWidget* parent)
{
    auto* label = WithId(platform::ui::NewPlainLabel(QString::fromUtf8(text), parent), id);
    label->setFont(Dialog::BoldFont());
    return label;
}

} // namespace

const GeneralPage::Slot& GeneralPage::SlotAt(int number)
{
    return kSlots.at(static_cast<std::size_t>(number - 1));
}

void GeneralPage::SetPictureChooser(PictureChooser chooser)
{
    PictureChooserHook() = std::move(chooser);
}

void GeneralPage::SetSlotMenuChooser(SlotMenuChooser chooser)
{
    SlotMenuHook() = std::move(chooser);
}

GeneralPage::GeneralPage(QWidget* parent) : QWidget(parent)
{
    platform::ui::SetDlgCtrlID(this, static_cast<int>(IDD));
    auto edit = [this](int id) {
        auto* line = WithId(new QLineEdit(this), id);
        m_edits[id] = line;
        return line;
    };

    auto* top = new QGridLayout;
    const std::pair<std::uint32_t, int> fixed[] = {{kFullNameLabelTextId, kNameId},
                                                   {kJobTitleLabelTextId, kJobId},
                                                   {kCompanyLabelTextId, kCompanyId}};
    int row = 0;
    for (const auto& [label, id] : fixed) {
        top->addWidget(NewCaption(label, this), row, 0);
        top->addWidget(edit(id), row++, 1);
    }
    m_group = WithId(new QComboBox(this), kGroupId);
    m_group->setEditable(true);
    m_group->lineEdit()->setMaxLength(kGroupLimit);
    top->addWidget(NewCaption(kGroupLabelTextId, this), row, 0);
    top->addWidget(m_group, row++, 1);
    m_private = WithId(new QCheckBox(QStringLiteral("Private contact"), this), kPrivateId);
    top->addWidget(m_private, row++, 1);

    m_card = WithId(new Avatar(this, true), kCardId);
    m_card->setMinimumSize(240, 100);
    auto* picture =
        WithId(new QPushButton(QStringLiteral("Change picture..."), this), kChoosePictureId);
    // Enter in a field is no press of this button, whether or not the operator passed it.
    picture->setAutoDefault(false);
    connect(picture, &QPushButton::clicked, this, &GeneralPage::OnChoosePicture);
    auto* cardColumn = new QVBoxLayout;
    cardColumn->addWidget(m_card, 1);
    cardColumn->addWidget(picture, 0, Qt::AlignLeft);
    auto* header = new QHBoxLayout;
    header->addLayout(top, 1);
    header->addLayout(cardColumn, 1);

    auto* lines = new QGridLayout;
    auto addSlot = [&](int number, int gridRow, int column) {
        const Slot& slot = SlotAt(number);
        auto* label = WithId(platform::ui::NewPlainLabel(this), slot.label);
        auto* button = WithId(new QToolButton(this), slot.button);
        button->setText(QStringLiteral("..."));
        connect(button, &QToolButton::clicked, this,
                [this, number] { ChooseSlotProperty(number); });
        if (number == 1) {
            // The first slot's label edits its value in a dialog when the value has one.
            label->setCursor(Qt::PointingHandCursor);
            label->installEventFilter(
                new LabelClickFilter(label, [this] { EditFirstSlotValue(); }));
        }
        m_slotLabels[number] = label;
        m_slotButtons[number] = button;
        lines->addWidget(label, gridRow, column);
        lines->addWidget(button, gridRow, column + 1);
        lines->addWidget(edit(slot.edit), gridRow, column + 2);
    };
    lines->addWidget(Heading("Phone numbers", 879, this), 0, 0, 1, 3);
    lines->addWidget(Heading("Internet", 880, this), 0, 3, 1, 3);
    addSlot(6, 1, 0);
    addSlot(7, 2, 0);
    addSlot(8, 3, 0);
    lines->addWidget(NewCaption(kEmailLabelTextId, this), 1, 3, 1, 2);
    lines->addWidget(edit(kEmailId), 1, 5);
    lines->addWidget(NewCaption(kWebAddressLabelTextId, this), 2, 3, 1, 2);
    lines->addWidget(edit(kWebId), 2, 5);
    for (int number = 1; number <= 5; ++number)
        addSlot(number, 2 + number, 3);

    m_address = WithId(new QPlainTextEdit(this), kAddressId);
    m_notes = WithId(new QPlainTextEdit(this), kNotesId);
    // Tab goes on to the next control, as in the other fields, instead of typing a tab into
    // the contact (and marking it changed).
    for (QPlainTextEdit* text : {m_address, m_notes})
        text->setTabChangesFocus(true);
    auto* separatorAddress = WithId(new QFrame(this), 900);
    auto* separatorNotes = WithId(new QFrame(this), 901);
    for (QFrame* line : {separatorAddress, separatorNotes})
        line->setFrameShape(QFrame::HLine);
    auto* texts = new QGridLayout;
    texts->addWidget(Heading("Address", 881, this), 0, 0);
    texts->addWidget(separatorAddress, 0, 1);
    texts->addWidget(m_address, 1, 0, 1, 2);
    texts->addWidget(Heading("Notes", 899, this), 2, 0);
    texts->addWidget(separatorNotes, 2, 1);
    texts->addWidget(m_notes, 3, 0, 1, 2);
    texts->setRowStretch(3, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(header);
    layout->addLayout(lines);
    layout->addLayout(texts, 1);

    // Change tracking: only once loaded, so that filling the controls marks nothing.
    connect(m_edits[kNameId], &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_owner)
            m_owner->UpdateTitle(text.toStdString());
        ChangedWithCard();
    });
    for (int id : {kJobId, kCompanyId, 637, 638})
        connect(m_edits[id], &QLineEdit::textChanged, this, &GeneralPage::ChangedWithCard);
    connect(m_private, &QCheckBox::clicked, this, &GeneralPage::ChangedWithCard);
    connect(m_group, &QComboBox::currentIndexChanged, this, &GeneralPage::Changed);
    connect(m_group, &QComboBox::editTextChanged, this, &GeneralPage::Changed);
    for (int id : {639, kEmailId, kWebId, 643, 644, 645, 646, 647})
        connect(m_edits[id], &QLineEdit::textChanged, this, &GeneralPage::Changed);
    connect(m_address, &QPlainTextEdit::textChanged, this, &GeneralPage::Changed);
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_notes->toPlainText();
        if (text.size() > kNotesLimit) {
            m_notes->setPlainText(text.left(NotesKeptLength(text)));
            m_notes->moveCursor(QTextCursor::End);
        }
        Changed();
    });
}

GeneralPage::~GeneralPage()
{
    DropPictureFile();
}

void GeneralPage::DropPictureFile()
{
    // The picture kept aside for an upload is this window's own copy in the temp folder.
    if (!m_pictureFile.empty())
        QFile::remove(QString::fromStdString(m_pictureFile));
    m_pictureFile.clear();
}

void GeneralPage::Changed()
{
    if (m_loaded)
        m_modified = true;
}

void GeneralPage::ChangedWithCard()
{
    Changed();
    if (m_loaded)
        RefreshCard();
}

QLineEdit* GeneralPage::Edit(int id) const
{
    const auto found = m_edits.find(id);
    return found == m_edits.end() ? nullptr : found->second;
}

QPlainTextEdit* GeneralPage::TextEdit(int id) const
{
    return id == kAddressId ? m_address : id == kNotesId ? m_notes : nullptr;
}

QLabel* GeneralPage::SlotLabel(int slot) const
{
    const auto found = m_slotLabels.find(slot);
    return found == m_slotLabels.end() ? nullptr : found->second;
}

QToolButton* GeneralPage::SlotButton(int slot) const
{
    const auto found = m_slotButtons.find(slot);
    return found == m_slotButtons.end() ? nullptr : found->second;
}

const std::string& GeneralPage::GetSlotKey(int slot) const
{
    static const std::string none;
    const auto found = m_slotKeys.find(slot);
    return found == m_slotKeys.end() ? none : found->second;
}

void GeneralPage::Initialize(RizerodDlg* owner, const Rizerod& contact)
{
    m_owner = owner;
    m_contact = Rizerod(contact.GetId(), contact.GetProperties(), contact.IsShared());
    m_private->setVisible(!m_hidePrivate);
    const RizerodStore& store = GetRizerodStore();
    for (const Slot& slot : kSlots) {
        Property field;
        if (store.FindPropertyByName(&field, slot.property)) {
            m_slotKeys[slot.number] = field.key;
            m_slotLabels[slot.number]->setText(QString::fromStdString(field.GetDisplayName()));
        } else {
            m_slotKeys[slot.number].clear();
            m_slotLabels[slot.number]->clear();
        }
    }
    Load(contact);
}

void GeneralPage::SetRizerod(const Rizerod& contact, bool hidePrivate)
{
    if (contact.GetId() != m_contact.GetId())
        DropPictureFile();
    m_contact = Rizerod(contact.GetId(), contact.GetProperties(), contact.IsShared());
    m_hidePrivate = hidePrivate;
    m_private->setVisible(!hidePrivate);
}

void GeneralPage::MoveRizerodId(const std::string& newId)
{
    m_contact = Rizerod(newId, m_contact.GetProperties(), m_contact.IsShared());
}

void GeneralPage::FillSlot(int slot, const Rizerod& contact)
{
    QLineEdit* line = m_edits[SlotAt(slot).edit];
    const std::string& key = GetSlotKey(slot);
    line->setText(QString::fromStdString(key.empty() ? std::string() : contact.GetProperty(key)));
    line->setEnabled(true);
}

void GeneralPage::Load(const Rizerod& contact)
{
    m_loaded = false;
    // The page's copy follows what it shows: a line chosen later (or the card) reads its
    // value there, and a value read from a card or typed on another tab must not give way
    // to the one the window was opened with.
    if (&contact != &m_contact)
        m_contact = Rizerod(contact.GetId(), contact.GetProperties(), contact.IsShared());
    const RizerodStore& store = GetRizerodStore();
    std::vector<std::string> groups;
    store.GetGroupNames(groups);
    m_group->clear();
    for (const std::string& name : groups)
        m_group->addItem(QString::fromStdString(name));
    m_private->setChecked(!contact.IsShared());

    const std::pair<int, const char*> fixed[] = {{kNameId, "name"},
                                                 {kJobId, "job"},
                                                 {kCompanyId, "company"},
                                                 {kEmailId, "email"},
                                                 {kWebId, "website"}};
    for (const auto& [id, name] : fixed)
        m_edits[id]->setText(QString::fromStdString(ValueOf(contact, name)));
    const std::string group = ValueOf(contact, "group");
    m_group->setCurrentIndex(-1);
    m_group->setEditText(
        QString::fromStdString(group.empty() ? LoadResString(kEnterGroupTextId) : group));
    m_notes->setPlainText(ToEditText(ValueOf(contact, "notes")));
    m_address->setPlainText(ToEditText(ValueOf(contact, "address")));

    FillSlot(6, contact);
    FillSlot(7, contact);
    RefreshCard();
    EnableEditing(true);
    for (int slot : {8, 1, 2, 3, 4, 5})
        FillSlot(slot, contact);
    ApplyLocks(contact);

    const RightsManager& rights = GetRightsManager();
    m_private->setEnabled(rights.HasRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS") &&
                          rights.HasRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS"));
    const SessionContext& session = GetSessionContext();
    const std::string account = session.GetAccountNumber();
    const bool colleague = !account.empty() && ValueOf(contact, "licence") == account;
    if (colleague && !session.GetAccountFlag("can_change_pass"))
        m_edits[kEmailId]->setEnabled(false);
    const bool own = !contact.GetId().empty() && contact.GetId() == store.GetMyId();
    if (!store.CanEditRizerod(contact.GetId()) && !(own && rights.HasRight(kOwnProfileRight)))
        EnableEditing(false);

    // What each box shows may differ from the stored value (a value longer than the box
    // takes is cut, bytes that are not UTF-8 turn into U+FFFD, a lone CR becomes a line
    // end): a box left as it was gives back the stored bytes, not what it shows.
    m_loadedValues.clear();
    for (const auto& [id, name] : fixed)
        NoteLoaded(id, KeyOfName(name), ValueOf(contact, name), m_edits[id]->text());
    NoteLoaded(kGroupId, KeyOfName("group"), group, m_group->currentText());
    NoteLoaded(kNotesId, KeyOfName("notes"), ValueOf(contact, "notes"), m_notes->toPlainText());
    NoteLoaded(kAddressId, KeyOfName("address"), ValueOf(contact, "address"),
               m_address->toPlainText());
    for (const Slot& slot : kSlots) {
        const std::string& key = GetSlotKey(slot.number);
        NoteLoaded(slot.edit, key, key.empty() ? std::string() : contact.GetProperty(key),
                   m_edits[slot.edit]->text());
    }
    m_loaded = true;
}

void GeneralPage::NoteLoaded(int id, const std::string& key, const std::string& bytes,
                             QString shown)
{
    m_loadedValues[id] = LoadedValue{key, bytes, std::move(shown)};
}

const std::string* GeneralPage::LoadedBytes(int id, const std::string& key, const QString& now,
                                            bool trimmed) const
{
    const auto found = m_loadedValues.find(id);
    if (found == m_loadedValues.end() || key.empty() || found->second.key != key)
        return nullptr;
    const QString& shown = found->second.shown;
    const bool same = trimmed ? now.trimmed() == shown.trimmed() : now == shown;
    return same ? &found->second.bytes : nullptr;
}

void GeneralPage::ApplyLocks(const Rizerod& contact)
{
    // A colleague's account lines (own-network ids, host, address) are the account's, not
    // the operator's to change; the e-mail only where the account lets operators change it.
    const SessionContext& session = GetSessionContext();
    const std::string account = session.GetAccountNumber();
    if (account.empty() || ValueOf(contact, "licence") != account)
        return;
    std::vector<std::string> locked;
    for (const char* name : {"ZENTRAVO", "VEXLO", "host", "ip"}) {
        if (std::string key = KeyOfName(name); !key.empty())
            locked.push_back(std::move(key));
    }
    const std::string emailKey = KeyOfName("email");
    const bool emailLocked = !session.GetAccountFlag("can_change_pass");
    for (const Slot& slot : kSlots) {
        const std::string& key = GetSlotKey(slot.number);
        if (key.empty())
            continue;
        const bool isLocked = std::find(locked.begin(), locked.end(), key) != locked.end() ||
                              (key == emailKey && emailLocked);
        if (isLocked)
            m_edits[slot.edit]->setEnabled(false);
    }
}

void GeneralPage::Save(Rizerod& contact)
{
    // Per property, whether its boxes gave back their loaded bytes (none had a value typed).
    std::map<std::string, bool> kept;
    const auto put = [&](int id, const std::string& key, const QString& now, bool trimmed,
                         std::string typed) {
        if (key.empty())
            return;
        const std::string* loaded = LoadedBytes(id, key, now, trimmed);
        // Two boxes may show the same property (a line chosen for one another box shows): one
        // left as it was gives way to a value typed in the other, whichever comes first.
        if (const auto earlier = kept.find(key);
            loaded && earlier != kept.end() && !earlier->second)
            return;
        kept[key] = loaded != nullptr;
        contact.SetProperty(key, loaded ? *loaded : std::move(typed));
    };
    const auto line = [&](int id, const std::string& key) {
        const QString now = m_edits[id]->text();
        put(id, key, now, true, now.trimmed().toStdString());
    };
    line(kNameId, KeyOfName("name"));
    line(kJobId, KeyOfName("job"));
    line(kCompanyId, KeyOfName("company"));
    const QString group = m_group->currentText();
    if (group != QString::fromStdString(LoadResString(kEnterGroupTextId)))
        put(kGroupId, KeyOfName("group"), group, true, group.trimmed().toStdString());
    line(kEmailId, KeyOfName("email"));
    line(kWebId, KeyOfName("website"));
    const QString address = m_address->toPlainText();
    put(kAddressId, KeyOfName("address"), address, true, FromEditText(address.trimmed()));
    const QString notes = m_notes->toPlainText();
    put(kNotesId, KeyOfName("notes"), notes, false, FromEditText(notes));
    for (int slot : {6, 7, 8, 1, 2, 3, 4, 5})
        line(SlotAt(slot).edit, GetSlotKey(slot));
    contact.SetShared(!m_private->isChecked());
    if (!m_pictureFile.empty())
        contact.SetAvatarPath(m_pictureFile);
    RefreshCard();
    // Own-network ids are compared without regard to case; a typed one is kept in lower
    // case. One left as it was stays as the server has it; one the page was loaded with
    // from elsewhere (a card, the tab of all fields, a new contact's first values) never
    // was the server's and is kept in lower case too.
    const auto asTheServerHasIt = [&](const std::string& key) {
        if (!kept[key] || !m_owner || GetRizerodStore().IsNewRizerod(contact))
            return false;
        const Props& loaded = m_owner->GetLoadedValues();
        const auto found = loaded.find(key);
        return found != loaded.end() && found->second == contact.GetProperty(key);
    };
    if (const std::string key = KeyOfName("ZENTRAVO"); !key.empty() && !asTheServerHasIt(key))
        contact.SetProperty(
            key, QString::fromStdString(contact.GetProperty(key)).toLower().toStdString());
}

void GeneralPage::EnableEditing(bool enable)
{
    for (auto& [id, line] : m_edits)
        line->setEnabled(enable);
    for (QPlainTextEdit* text : {m_address, m_notes})
        text->setEnabled(enable);
    for (auto& [slot, button] : m_slotButtons)
        button->setEnabled(enable);
    m_group->setEnabled(enable);
    m_private->setEnabled(enable);
    if (QWidget* picture = platform::ui::GetDlgItem(this, kChoosePictureId))
        picture->setEnabled(enable);
}

void GeneralPage::RefreshCard(const std::string& pictureFile)
{
    const QString phone =
        m_edits[638]->text().isEmpty() ? m_edits[637]->text() : m_edits[638]->text();
    const std::string markup = BuildRizerodItemMarkup(
        m_edits[kNameId]->text().toStdString(), m_edits[kJobId]->text().toStdString(),
        m_edits[kCompanyId]->text().toStdString(), phone.toStdString(),
        ValueOf(m_contact, "status_text"), m_private->isChecked());
    const std::string& id = m_contact.GetId();
    const std::string& picture = pictureFile.empty() ? m_pictureFile : pictureFile;
    m_card->ShowRizerodAvatar(id, markup, !picture.empty(), id.empty());
    if (!picture.empty())
        m_card->ShowPictureFile(picture);
}

void GeneralPage::OnChoosePicture()
{
    std::string path;
    if (const PictureChooser& chooser = PictureChooserHook()) {
        path = chooser(this);
    } else {
        // A sign-out closes the contact's window while the dialog is open and takes the
        // dialog with it: nothing is chosen then.
        OwnedDialog dialog(new QFileDialog(this, {}, {}, QStringLiteral("JPEG (*.jpg *.jpeg)")));
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (dialog.Run() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return;
        path = dialog->selectedFiles().front().toStdString();
    }
    if (!path.empty())
        AcceptPicture(path);
}

bool GeneralPage::AcceptPicture(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    const QString extension = info.suffix().toLower();
    if (extension != QLatin1String("jpg") && extension != QLatin1String("jpeg")) {
        ShowMessageBoxById(kWrongExtensionTextId, MB_OK, this);
        return false;
    }
    // A pipe or a device of that name is refused unread: opening a pipe would wait for its
    // writer, and /dev/zero would never end.
    std::string read;
    if (ReadChosenFile(path, static_cast<std::uintmax_t>(kLargestPicture), read) !=
        ChosenFileRead::kRead) {
        ShowMessageBoxById(kTooBigTextId, MB_OK, this);
        return false;
    }
    const QByteArray bytes(read.data(), static_cast<qsizetype>(read.size()));
    // The picture waits aside until a save uploads it: the cached picture of the contact
    // stays the one the server has, whatever the window does before.
    QTemporaryFile kept(QDir::tempPath() + QStringLiteral("/vexlo-picture-XXXXXX.jpg"));
    kept.setAutoRemove(false);
    if (!kept.open() || kept.write(bytes) != bytes.size() || !kept.flush()) {
        Log("The chosen picture could not be kept in %s", kept.fileName().toStdString().c_str());
        // Removed by name: removing the open file closes it first, and a close whose flush
        // fails (the full disk again) leaves the part-written copy behind.
        if (kept.isOpen()) {
            const QString name = kept.fileName();
            kept.close();
            QFile::remove(name);
        }
        // The picture itself was fine: the size's text would send the operator after a
        // smaller one that fails the same way.
        ShowMessageBox(
            FormatResString(kNotKeptTextId,
                            IsolateText(QDir::toNativeSeparators(QDir::tempPath()).toStdString())),
            MB_OK, this, kInformationHeadingId, true);
        return false;
    }
    const std::string keptPath = kept.fileName().toStdString();
    kept.close();
    if (!IsPictureFile(keptPath)) {
        QFile::remove(QString::fromStdString(keptPath));
        ShowMessageBox(FormatResString(kNoPictureTextId, IsolateText(path)), MB_OK, this,
                       kInformationHeadingId, true);
        return false;
    }
    DropPictureFile();
    m_pictureFile = keptPath;
    RefreshCard(keptPath);
    if (m_loaded)
        m_modified = true;
    return true;
}

void GeneralPage::ChooseSlotProperty(int slot)
{
    Save(m_contact);
    platform::Menu menu;
    for (const Property& field : GetRizerodStore().GetDictionary()) {
        if (field.type == "system" || field.type == "private" || field.type == "shared" ||
            field.type == "readonly")
            continue;
        unsigned command = 0;
        const auto [end, error] =
            std::from_chars(field.key.data(), field.key.data() + field.key.size(), command);
        if (error != std::errc() || end != field.key.data() + field.key.size() || command == 0)
            continue;
        // The server's label, shown as it is.
        menu.AppendMenu(platform::MF_STRING, command,
                        platform::LiteralMenuText(field.GetDisplayName()));
    }
    unsigned chosen = 0;
    if (const SlotMenuChooser& chooser = SlotMenuHook())
        chosen = chooser(menu, this);
    else
        chosen = platform::ui::TrackPopupMenu(menu, QCursor::pos(), this);
    if (chosen != 0)
        SetSlotProperty(slot, std::to_string(chosen));
}

bool GeneralPage::SetSlotProperty(int slot, const std::string& key)
{
    const Property field = GetRizerodStore().GetProperty(key);
    if (field.name.empty() || slot < 1 || slot > kSlotCount)
        return false;
    m_slotKeys[slot] = key;
    m_slotLabels[slot]->setText(QString::fromStdString(field.GetDisplayName()));
    Load(m_contact);
    return true;
}

bool GeneralPage::EditFirstSlotValue()
{
    const Property entry = GetRizerodStore().GetProperty(GetSlotKey(1));
    QLineEdit* edit = Edit(SlotAt(1).edit);
    // The contact's window may close while the dialog is open (a sign-out) and takes the
    // dialog with it: nothing is put in the page that went.
    if (entry.type == "phone") {
        OwnedDialog dialog(new PhoneNumberDlg(this));
        dialog->m_number = edit->text().toStdString();
        if (dialog.Run() != PhoneNumberDlg::kOkId)
            return false;
        edit->setText(QString::fromStdString(dialog->m_number));
        return true;
    }
    if (entry.type != "url")
        return false;
    OwnedDialog dialog(new WebAddressDlg(this));
    dialog->address = edit->text().toStdString();
    if (dialog.Run() != WebAddressDlg::kOkId)
        return false;
    edit->setText(QString::fromStdString(dialog->address));
    return true;
}

} // namespace vexlo
