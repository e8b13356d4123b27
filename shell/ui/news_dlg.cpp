#include "shell/ui/news_dlg.h"

#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/ui/plain_text.h"
#include "shell/ui/lite_dlg.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QMetaObject>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vexlo {

namespace {

constexpr int kNewsTabTextId = 35211;
constexpr const char* kItemIdProperty = "newsItemId";

QString Qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// A word-wrapped label of the panel that takes the panel's width, however long a word of
// its text: a feed's title or description (or an address) may hold a word of thousands of
// letters, which the label would otherwise ask room for, making the panel as wide as that
// word and every other item with it. Such a word is cut at the panel's edge.
QLabel* InPanelWidth(QLabel* label)
{
    label->setWordWrap(true);
    label->setMinimumWidth(1);
    return label;
}

// An item's link: reached by Tab and followed with Enter as well as by the mouse. A label
// with a link takes the focus first and picks its link only at the next Tab, showing no
// focus meanwhile and leaving Enter without effect; here the focus comes with the link
// picked (also when the panel gives it back after building its items anew).
class ItemLink final : public QLabel
{
public:
    explicit ItemLink(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLabel::focusInEvent(event);
        // A click follows the link under the mouse; the picked one is only for the keys. The
        // link is the label's whole text, so it is looked for from the start, in whichever
        // direction the focus came: from where an earlier pick left off it would not be found,
        // and the focus would pass on to the next item.
        if (event->reason() != Qt::MouseFocusReason && !hasSelectedText()) {
            setSelection(0, 0);
            QLabel::focusNextPrevChild(true);
        }
    }
    // The one link is picked already: Tab and Shift+Tab go on to the next or the previous
    // item (the label would look for a link beside it and may find the same one again).
    bool focusNextPrevChild(bool next) override { return QFrame::focusNextPrevChild(next); }
};

} // namespace

void InstallNewsPoster()
{
    GetNewsPanels().SetPoster([](std::function<void()> task) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
    });
}

NewsDlg::NewsDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("news_panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(m_scroll);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(6, 6, 6, 6);
    m_contentLayout->addStretch(1);
    m_scroll->setWidget(m_content);
    layout->addWidget(m_scroll);
    InstallNewsPoster();
    GetNewsPanels().AddPanel(this);
}

NewsDlg::~NewsDlg()
{
    GetNewsPanels().RemovePanel(this);
}

void NewsDlg::RemoveGroups()
{
    // An item that goes with the focus would leave it nowhere, and the operator working with
    // the keyboard would have to find the panel again: the focus waits on the panel's scroll
    // area, from where Tab reaches the first item.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && m_content->isAncestorOf(focus))
        m_scroll->setFocus(Qt::OtherFocusReason);
    for (Group& group : m_groups)
        delete group.box;
    m_groups.clear();
}

void NewsDlg::ClearNews()
{
    RemoveGroups();
    for (QLabel* failure : m_failures)
        delete failure;
    m_failures.clear();
    m_channels.clear();
    m_items.clear();
    m_expanded = -1;
}

bool NewsDlg::AppendNewsItem(Feed feed)
{
    // Past this the description ids would run into the titles' ones.
    if (static_cast<int>(m_items.size()) >= kMaxItems)
        return false;
    feed.index = static_cast<int>(m_items.size());
    m_items.push_back(std::move(feed));
    AddFeedItem(m_items.back(), false);
    return true;
}

void NewsDlg::ShowFeedFailure(const std::string& text)
{
    auto* label = InPanelWidth(platform::ui::NewPlainLabel(Qs(text), m_content));
    label->setObjectName(QStringLiteral("news_feed_failure"));
    label->setContentsMargins(0, 0, 0, 5);
    m_contentLayout->insertWidget(static_cast<int>(m_failures.size()), label);
    m_failures.push_back(label);
}

void NewsDlg::AddFeedItem(const Feed& feed, bool expanded)
{
    auto [channel, added] =
        m_channels.try_emplace(feed.channel, static_cast<int>(m_channels.size()));
    const int groupId = channel->second;
    Group* group = nullptr;
    for (Group& candidate : m_groups)
        if (candidate.id == groupId)
            group = &candidate;
    if (!group) {
        Group fresh;
        fresh.id = groupId;
        fresh.box = new QWidget(m_content);
        fresh.layout = new QVBoxLayout(fresh.box);
        fresh.layout->setContentsMargins(0, 5, 0, 4);
        fresh.layout->setSpacing(2);
        auto* caption = InPanelWidth(platform::ui::NewPlainLabel(Qs(feed.channel), fresh.box));
        caption->setObjectName(QStringLiteral("news_group_caption"));
        QFont font = caption->font();
        font.setBold(true);
        caption->setFont(font);
        fresh.layout->addWidget(caption);
        m_contentLayout->insertWidget(m_contentLayout->count() - 1, fresh.box);
        m_groups.push_back(fresh);
        group = &m_groups.back();
    }
    const auto addLink = [&](int id, const QString& text, int indent, bool lines) {
        QString shown = text.toHtmlEscaped();
        // Rich text runs line ends together with the words: a description's paragraphs and
        // line breaks are kept as breaks, as its plain text label shows them.
        if (lines)
            shown.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"))
                .replace(u'\r', QStringLiteral("<br>"))
                .replace(u'\n', QStringLiteral("<br>"));
        auto* label = InPanelWidth(new ItemLink(group->box));
        label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(id).arg(shown));
        label->setIndent(indent);
        label->setProperty(kItemIdProperty, id);
        // A title's click builds every label again, this one too: the label is still inside
        // its own click (its text and cursor are used after the signal), so the click is
        // answered once it has returned.
        connect(label, &QLabel::linkActivated, this, [this](const QString& link) {
            QMetaObject::invokeMethod(
                this, [this, id = link.toInt()] { OnTaskPanelNotify(id); }, Qt::QueuedConnection);
        });
        group->layout->addWidget(label);
    };
    addLink(feed.index, Qs(feed.title), 0, false);
    if (expanded && !feed.description.empty()) {
        if (!feed.link.empty()) {
            addLink(feed.index + kMaxItems, Qs(feed.description), 24, true);
        } else {
            auto* text =
                InPanelWidth(platform::ui::NewPlainLabel(Qs(feed.description), group->box));
            text->setTextFormat(Qt::PlainText);
            text->setIndent(24);
            text->setContentsMargins(0, 0, 0, 5);
            text->setProperty(kItemIdProperty, feed.index + kMaxItems);
            group->layout->addWidget(text);
        }
    }
}

int NewsDlg::OnTaskPanelNotify(int id)
{
    if (id >= kMaxItems) {
        const int index = id - kMaxItems;
        if (index < static_cast<int>(m_items.size()) && !m_items[index].link.empty()) {
            OpenUrlOrShowError(m_items[index].link, static_cast<QWidget*>(this));
            return 1;
        }
        return 0;
    }
    if (id < 0 || id >= static_cast<int>(m_items.size()))
        return 0;
    // The focus was on the clicked title (Enter, or a click) unless the call came from
    // elsewhere: the operator who works with the keyboard goes on from the same title.
    const QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = focus && m_content->isAncestorOf(focus);
    setUpdatesEnabled(false);
    RemoveGroups();
    const int expand = id == m_expanded ? -1 : id;
    m_expanded = expand;
    for (const Feed& feed : m_items)
        AddFeedItem(feed, feed.index == expand);
    setUpdatesEnabled(true);
    if (hadFocus)
        if (QLabel* title = FindItemLabel(id))
            title->setFocus(Qt::OtherFocusReason);
    return 0;
}

QStringList NewsDlg::GetGroupCaptions() const
{
    QStringList captions;
    for (const Group& group : m_groups)
        if (auto* caption = group.box->findChild<QLabel*>(QStringLiteral("news_group_caption")))
            captions << caption->text();
    return captions;
}

QStringList NewsDlg::GetGroupTexts(int groupIndex) const
{
    QStringList texts;
    if (groupIndex < 0 || groupIndex >= static_cast<int>(m_groups.size()))
        return texts;
    const QWidget* box = m_groups[static_cast<std::size_t>(groupIndex)].box;
    for (QLabel* label : box->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const QVariant id = label->property(kItemIdProperty);
        if (!id.isValid())
            continue;
        const int value = id.toInt();
        texts << (value >= kMaxItems ? QStringLiteral("  ") : QString()) +
                     Qs(value >= kMaxItems ? m_items[value - kMaxItems].description
                                           : m_items[value].title);
    }
    return texts;
}

QLabel* NewsDlg::FindItemLabel(int id) const
{
    for (QLabel* label : m_content->findChildren<QLabel*>())
        if (label->property(kItemIdProperty).isValid() &&
            label->property(kItemIdProperty).toInt() == id)
            return label;
    return nullptr;
}

void UpdateNewsTabCaption()
{
    if (LiteDlg* lite = GetLiteDlg())
        lite->SetTabCaption(kNewsTabKey, QString::fromStdString(LoadResString(kNewsTabTextId)));
}

} // namespace vexlo
