#include "telephony/ui/phone_number_dlg.h"

#include "controls/captions.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <charconv>
#include <cstdio>

namespace vexlo {

namespace {

constexpr std::uint32_t kCountryLabelText = 61862; // "Contry/region:"
constexpr std::uint32_t kAreaLabelText = 61863;    // "Area code:"
constexpr std::uint32_t kNumberLabelText = 61864;  // "Number:"

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string LeftTrimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Without the trailing blank that joining a lone token leaves, so that confirming an
// unchanged number gives it back as it was.
std::string Trimmed(const std::string& text)
{
    std::string out = LeftTrimmed(text);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The country code of a "+" and digits token; 0 for any other token or one too long for a
// code.
int CountryCode(const std::string& token)
{
    if (token.size() < 2 || token.size() > 5 || token[0] != '+')
        return 0;
    int code = 0;
    const char* end = token.data() + token.size();
    const auto [stop, error] = std::from_chars(token.data() + 1, end, code);
    return error == std::errc() && stop == end && code > 0 ? code : 0;
}

} // namespace

PhoneNumberDlg::PhoneNumberDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("Phone number"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_country = WithId(new QComboBox(this), kCountryId);
    m_area = WithId(new QLineEdit(this), kAreaId);
    m_numberEdit = WithId(new QLineEdit(this), kNumberId);
    form->addRow(NewFieldCaption(kCountryLabelText, m_country), m_country);
    form->addRow(NewFieldCaption(kAreaLabelText, m_area), m_area);
    form->addRow(NewFieldCaption(kNumberLabelText, m_numberEdit), m_numberEdit);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), kOkId);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancelId);
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &PhoneNumberDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &PhoneNumberDlg::reject);
    resize(320, 160);
}

PhoneNumberDlg::~PhoneNumberDlg() = default;

bool PhoneNumberDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    // Split at blanks: country token, area token, and the rest with its leading blank.
    std::string country;
    std::string area;
    std::string rest;
    const std::size_t countryEnd = m_number.find(' ');
    country = m_number.substr(0, countryEnd);
    if (countryEnd != std::string::npos) {
        const std::size_t areaEnd = m_number.find(' ', countryEnd + 1);
        area = m_number.substr(countryEnd + 1, areaEnd == std::string::npos
                                                   ? std::string::npos
                                                   : areaEnd - countryEnd - 1);
        if (areaEnd != std::string::npos)
            rest = m_number.substr(areaEnd);
    }
    // Only a country code the country box shows leaves the number text: any other first token
    // ("+4822555" written without blanks, "0048", a "+" the box cannot show) stays in it, or
    // OK would give the number back without it.
    const int code = CountryCode(country);
    if (area.find('(') == std::string::npos || code == 0) {
        area += rest;
        rest.clear();
        if (code == 0)
            rest = country + " ";
        rest += area;
        area.clear();
    }
    area = LeftTrimmed(area);
    std::string cleaned;
    for (char c : area)
        if (c != '(' && c != ')')
            cleaned += c;
    rest = Trimmed(rest);

    // The number's own country code is the one country entry, chosen, so that it comes back
    // with the number; the empty entry drops it.
    m_country->clear();
    m_country->addItem(QString(), 0);
    if (code > 0) {
        m_country->addItem(Q(country), code);
        m_country->setCurrentIndex(1);
    } else {
        m_country->setCurrentIndex(0);
    }
    m_area->setText(Q(cleaned));
    m_numberEdit->setText(Q(rest));
    return true;
}

void PhoneNumberDlg::OnOK()
{
    const int index = m_country->currentIndex();
    const int country = index >= 0 ? m_country->itemData(index).toInt() : 0;
    // The country token as the number had it ("+048" stays so, never "+48").
    const std::string prefix = country != 0 ? m_country->itemText(index).toStdString() : "";
    const std::string area = m_area->text().toStdString();
    const std::string number = m_numberEdit->text().toStdString();
    // The parts given, one blank between them: a number of a country code alone ("+48")
    // comes back without a blank it never had.
    m_number.clear();
    for (const std::string& part : {prefix, area.empty() ? area : "(" + area + ")", number}) {
        if (part.empty())
            continue;
        if (!m_number.empty())
            m_number += ' ';
        m_number += part;
    }
    EndDialog(kOkId);
}

} // namespace vexlo
