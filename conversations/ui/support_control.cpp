#include "conversations/ui/support_control.h"

#include "contacts/rizerod_store.h"
#include "controls/local_dates.h"
#include "controls/report_record.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/ui/icons.h"
#include "telephony/phone_manager.h"

#include <QDate>
#include <QLocale>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace vexlo {

namespace {

constexpr int kSendMessage = 32861;
constexpr int kSendMail = 32896;
constexpr int kImageSize = 16;
constexpr std::uint32_t kDialText = 34134;
constexpr std::uint32_t kPhoneHeading = 34136;
// "%1 was not called: the customer's work phone is not a phone number. ..."
constexpr std::uint32_t kNotAPhoneNumberText = 61617;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string ValueOf(const SupportRuzaru::Props& props, std::string_view name)
{
    const auto it = props.find(name);
    return it == props.end() ? std::string() : it->second;
}

// Cells that sort by a number: the status picture's image, the chat count.
class NumberItem final : public RecordItemText
{
public:
    NumberItem(const QString& text, long long number) : RecordItemText(text), m_number(number) {}
    int Compare(const ReportRecordItem* other) const override
    {
        const auto* number = dynamic_cast<const NumberItem*>(other);
        if (!number)
            return RecordItemText::Compare(other);
        return m_number < number->m_number ? -1 : m_number > number->m_number ? 1 : 0;
    }

private:
    long long m_number;
};

QString LicenceTypeText(const std::string& value)
{
    // The kinds of account the service sells, by their numbers.
    if (value == "1")
        return QStringLiteral("Trial");
    if (value == "2")
        return QStringLiteral("Standard");
    if (value == "3")
        return QStringLiteral("Professional");
    if (value == "4")
        return QStringLiteral("Enterprise");
    return Q(value);
}

// A date of the server ("20270611", "2027-06-11") in the operator's locale, sorting as a
// date; anything else as it came.
RecordItemText* DateItem(const std::string& value)
{
    const QDate date = ParseServerDate(value);
    if (!date.isValid())
        return new RecordItemText(Q(value));
    return new NumberItem(LocalDateText(value), date.toJulianDay());
}

// A time of the day as the server writes it ("9:05", "09:05", "09:05:30") in seconds, so that
// "9:05" sorts before "10:15", which its text does not; anything else has no time and sorts
// first.
std::int64_t ClockSeconds(std::string_view text)
{
    // Reads one to two digits (exactly two after a ":") below the limit.
    std::size_t pos = 0;
    const auto field = [&](std::size_t least, int limit, int& value) {
        const std::size_t start = pos;
        value = 0;
        while (pos < text.size() && pos - start < 2 && text[pos] >= '0' && text[pos] <= '9')
            value = value * 10 + (text[pos++] - '0');
        return pos - start >= least && value < limit;
    };
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (!field(1, 24, hours) || pos == text.size() || text[pos++] != ':' || !field(2, 60, minutes))
        return TimedTextItem::kNoTime;
    if (pos < text.size() && (text[pos++] != ':' || !field(2, 60, seconds)))
        return TimedTextItem::kNoTime;
    if (pos != text.size())
        return TimedTextItem::kNoTime;
    return (std::int64_t{hours} * 60 + minutes) * 60 + seconds;
}

class SupportRecord final : public AbstractRecord
{
public:
    explicit SupportRecord(const std::string& id)
    {
        SetId(id);
        Fill();
    }
    void Fill()
    {
        RemoveAllItems();
        const SupportRuzaru& support = SupportRuzaru::Instance();
        static const SupportRuzaru::Props none;
        const SupportRuzaru::Props* found = support.GetCustomer(GetId());
        const SupportRuzaru::Props& props = found ? *found : none;
        const Uin* uin = support.GetCustomerPresence(GetId(), "ZENTRAVO");
        const int image = uin ? uin->value2 : 0;
        auto* status = AddItem(new NumberItem(Q(ValueOf(props, "ZENTRAVO")), image));
        status->SetIconIndex(image);
        status->SetHyperlink(true);
        AddItem(new RecordItemText(Q(ValueOf(props, "name"))));
        AddItem(new RecordItemText(Q(ValueOf(props, "nick"))));
        AddItem(new RecordItemText(Q(ValueOf(props, "home_url"))))->SetHyperlink(true);
        AddItem(new RecordItemText(Q(ValueOf(props, "company"))));
        AddItem(new RecordItemText(Q(ValueOf(props, "workphone"))))->SetHyperlink(true);
        AddItem(new RecordItemText(Q(ValueOf(props, "licence"))));
        AddItem(new RecordItemText(LicenceTypeText(ValueOf(props, "licence_type"))));
        AddItem(DateItem(ValueOf(props, "creation_date")));
        const std::string created = ValueOf(props, "creation_time");
        AddItem(new TimedTextItem(Q(created), ClockSeconds(created)));
        AddItem(DateItem(ValueOf(props, "end_date")));
        AddItem(new RecordItemText(Q(ValueOf(props, "crm_status"))));
        const std::string chats = ValueOf(props, "chats");
        AddItem(new NumberItem(Q(chats), std::atoll(chats.c_str())));
        AddItem(new RecordItemText(Q(ValueOf(props, "version"))));
        AddItem(new RecordItemText(Q(ValueOf(props, "host"))));
        AddItem(new RecordItemText(Q(ValueOf(props, "coupon_code"))));
        AddItem(new RecordItemText(Q(ValueOf(props, "account_type"))));
    }
    void OnDoubleClick(const ReportItemNotify*, AbstractList*) override
    {
        SupportRuzaru::Instance().OpenCustomerChat(GetId());
    }
    void OnHyperlink(const ReportItemNotify* notify, AbstractList* list) override
    {
        if (!notify || !notify->column)
            return;
        const int column = notify->column->GetItemIndex();
        const ReportRecordItem* item = GetItem(column);
        const std::string text = item ? item->GetCaption().toStdString() : std::string();
        if (text.empty())
            return;
        // Addresses come from the customer's record: one that cannot be opened is told, and
        // a mail address can add no header or attachment to the message.
        if (column == 0) {
            OpenUrlOrShowError("mailto:" + RizerodStore::EncodeMailAddress(text),
                               static_cast<QWidget*>(list));
        } else if (column == 3) {
            OpenUrlOrShowError(text.find("://") == std::string::npos ? "http://" + text : text,
                               static_cast<QWidget*>(list));
        } else if (column == 5) {
            // The number is the customer's own text: one that is no phone number would make
            // the phone call wherever it points, however plain it looks in the question.
            if (!IsDialablePhoneNumber(text)) {
                ShowMessageBox(FormatResString(kNotAPhoneNumberText, IsolateText(text)), MB_OK,
                               list, kPhoneHeading, true);
                return;
            }
            if (ShowMessageBox(FormatResString(kDialText, IsolateText(text)), MB_YESNO, list,
                               kPhoneHeading) == IDYES)
                MakeCallOrTell(text, kExternalAccount);
        }
    }
    void OnContextMenu(const ReportItemNotify* notify, AbstractList* list) override
    {
        // A copy: the list may be cleared (this record freed) while the menu is open, or
        // closed with its window (a sign-out): a failed mail is then told on no window.
        const std::string id = GetId();
        const QPointer<AbstractList> shownIn = list;
        const SupportRuzaru::Props* props = SupportRuzaru::Instance().GetCustomer(id);
        const std::string mail = props ? ValueOf(*props, "email") : std::string();
        QMenu menu;
        menu.addAction(Q(LoadResString(kSendMessage)))->setData(kSendMessage);
        QAction* send = menu.addAction(Q(LoadResString(kSendMail)));
        send->setData(kSendMail);
        send->setEnabled(!mail.empty());
        const int chosen = TrackListMenu(menu, notify ? notify->point : QPoint());
        if (chosen == kSendMessage)
            SupportRuzaru::Instance().OpenCustomerChat(id);
        else if (chosen == kSendMail)
            OpenUrlOrShowError("mailto:" + RizerodStore::EncodeMailAddress(mail),
                               static_cast<QWidget*>(shownIn.data()));
    }
};

} // namespace

void SupportControl::OnMultiSelectContextMenu(const ReportItemNotify& notify)
{
    std::string addresses;
    for (ReportRow* row : GetReport().GetSelectedRows()) {
        const auto* record = dynamic_cast<const AbstractRecord*>(row->GetRecord());
        const SupportRuzaru::Props* props =
            record ? SupportRuzaru::Instance().GetCustomer(record->GetId()) : nullptr;
        const std::string mail = props ? ValueOf(*props, "email") : std::string();
        if (!mail.empty())
            addresses += RizerodStore::EncodeMailAddress(mail) + "; ";
    }
    QMenu menu;
    QAction* send = menu.addAction(Q(LoadResString(kSendMail)));
    send->setData(kSendMail);
    send->setEnabled(!addresses.empty());
    // The list may close with its window while the menu is open (a sign-out): a failed mail
    // is then told on no window.
    const QPointer<SupportControl> shownIn = this;
    if (TrackListMenu(menu, notify.point) == kSendMail && !addresses.empty())
        OpenUrlOrShowError("mailto:" + addresses, static_cast<QWidget*>(shownIn.data()));
}

SupportControl::SupportControl(QWidget* parent) : AbstractList(parent)
{
    m_filteringAllowed = true;
    m_layoutPersistence = true;
    m_minimumWidths = true;
    SupportRuzaru::Instance().SetView(this);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [] { SupportRuzaru::Instance().OnTimerTick(); });
    m_timer.start();
}

SupportControl::~SupportControl()
{
    if (SupportRuzaru::Instance().GetView() == this)
        SupportRuzaru::Instance().SetView(nullptr);
}

void SupportControl::CreateReport()
{
    std::vector<QPixmap> images;
    for (int id : {2114, 2029, 2112, 2036, 2113, 2152, 5153})
        images.push_back(platform::ui::LoadIconById(id).pixmap(kImageSize, kImageSize));
    GetReport().SetImageList(std::move(images));
    SupportRuzaru::Instance().FillList(false);
}

void SupportControl::RebuildColumns(bool reset)
{
    ReportControl& report = GetReport();
    if (report.GetColumnCount() > 0)
        SaveLayout();
    report.RemoveAllColumns();
    const std::pair<std::uint32_t, int> columns[] = {
        {0, 200},     {251, 120},  {250, 70},   {506, 100},   {33216, 70}, {337, 70},
        {33213, 100}, {33214, 70}, {33217, 70}, {34869, 70},  {33221, 70}, {33222, 60},
        {33218, 40},  {255, 70},   {248, 120},  {34335, 100}, {34337, 100}};
    int index = 0;
    for (const auto& [text, width] : columns) {
        auto* column = report.AddColumn(new ReportColumn(
            index, text ? Q(LoadResString(text)) : QStringLiteral("Status"), width, true));
        // Every header shows its caption whole, also after a layout saved narrower.
        const int fit = report.GetCaptionFitWidth(column);
        column->SetMinWidth(std::max(index == 0 ? 200 : 0, fit));
        column->SetWidth(std::max(width, fit));
        ++index;
    }
    report.SetSortColumn(report.GetColumn(8), false);
    if (reset)
        SaveLayout();
    else
        LoadLayout();
    ReportControl::LoadCollapsed(&report, GetListName());
}

AbstractRecord* SupportControl::FindRow(const std::string& customerId) const
{
    const ReportRecords& records = const_cast<SupportControl*>(this)->GetReport().GetRecords();
    for (int i = 0; i < records.GetCount(); ++i)
        if (auto* record = dynamic_cast<AbstractRecord*>(records.GetAt(i));
            record && record->GetId() == customerId)
            return record;
    return nullptr;
}

void SupportControl::AddRow(const std::string& customerId)
{
    GetReport().AddRecord(new SupportRecord(customerId));
}

void SupportControl::RebuildRow(const std::string& customerId)
{
    if (auto* record = dynamic_cast<SupportRecord*>(FindRow(customerId)))
        record->Fill();
}

void SupportControl::RemoveAllRows()
{
    // Rows, records and the view's model go together: freeing the records alone left the
    // rows (the focused one too) pointing at them until the next population.
    GetReport().ResetContent();
}

void SupportControl::Repopulate()
{
    ReportControl::Repopulate(&GetReport());
}

void SupportControl::SelectCustomer(const std::string& customerId)
{
    Repopulate();
    if (AbstractRecord* record = FindRow(customerId))
        if (ReportRow* row = GetReport().FindRow(record))
            GetReport().SetFocusedRow(row);
}

QWidget* CreateSupportControl(QWidget* parent)
{
    return new SupportControl(parent);
}

} // namespace vexlo
