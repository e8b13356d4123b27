#include "controls/dialog.h"

#include "controls/header_strip.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/screen_place.h"

#include <QApplication>
#include <QFont>
#include <QLayout>
#include <QPalette>
#include <QShowEvent>

namespace vexlo {

Dialog::Dialog(std::uint32_t templateId, QWidget* parent)
    : QDialog(parent), m_templateId(templateId)
{
    // The controls follow the window's size through their layouts; no size grip.
    setSizeGripEnabled(false);
    // The palette goes down to every control made later, so static texts, edits, check
    // boxes and the dialog itself are painted on the same near-white with the window-text
    // colour.
    QPalette palette = this->palette();
    const QColor background = QColor::fromRgb(kBackgroundColor);
    const QColor text = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::Base, background);
    }
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
    }
    setPalette(palette);
    setAutoFillBackground(true);
}

Dialog::~Dialog() = default;

int Dialog::DoModal()
{
    if (m_templateId == 0)
        return -1;
    setModal(true);
    InitDialog();
    return exec();
}

bool Dialog::Create(std::uint32_t templateId, QWidget* parent)
{
    if (templateId == 0)
        return false;
    m_templateId = templateId;
    m_helpId = templateId & 0xFFFFu;
    if (parent != parentWidget())
        setParent(parent, windowFlags());
    setModal(false);
    InitDialog();
    show();
    return true;
}

void Dialog::EndDialog(int result)
{
    done(result);
}

bool Dialog::EnableThemedFrame()
{
    m_themedFrame = true;
    return true;
}

void Dialog::CreateHeader(HeaderCtrl& header, std::string text, std::uint32_t pictureId)
{
    platform::ui::SetDlgCtrlID(&header, kHeaderCtrlId);
    CreateHeaderStrip(*this, header, std::move(text), pictureId);
}

bool Dialog::OnInitDialog()
{
    const QFont bold = BoldFont();
    for (const std::uint32_t id : m_fontControls) {
        if (QWidget* control = GetDlgItem(static_cast<int>(id)))
            control->setFont(bold);
    }
    m_fontControls.clear();
    m_fontControls.shrink_to_fit();
    return true;
}

QWidget* Dialog::GetDlgItem(int id) const
{
    return platform::ui::GetDlgItem(this, id);
}

QFont Dialog::BoldFont()
{
    QFont font = QApplication::font();
    font.setWeight(QFont::Bold);
    return font;
}

void Dialog::reject()
{
    // Hidden, the embedded dialog would leave an empty hole in its window until the window
    // closes.
    if (!isWindow()) {
        if (auto* owner = qobject_cast<QDialog*>(window()))
            owner->reject();
        return;
    }
    QDialog::reject();
}

void Dialog::showEvent(QShowEvent* event)
{
    // A dialog shown without DoModal or Create is initialised all the same.
    const bool first = !m_initialised;
    InitDialog();
    // Qt laid the dialog out for showing before this event, with the controls' texts and
    // fonts of before the initialisation. Laid out again now, before its window appears, it
    // is painted once, as it will stay, instead of painted, laid out again and repainted.
    if (first && layout())
        layout()->activate();
    // Qt centres a dialog that nobody placed; one placed from the settings, or over an
    // owner that is itself off the screens, could open where the operator cannot reach it.
    QDialog::showEvent(event);
    if (isWindow())
        platform::ui::KeepOnScreen(*this);
}

void Dialog::InitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    platform::ui::ApplyDialogTexts(this, m_templateId);
    OnInitDialog();
}

} // namespace vexlo
