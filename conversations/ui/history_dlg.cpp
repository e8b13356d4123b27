#include "conversations/ui/history_dlg.h"

#include "controls/empty_list_page.h"
#include "core/texts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexlo {

CHistoryDlg::CHistoryDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CHistoryDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_client = new QLabel(this);
    m_client->setTextFormat(Qt::PlainText);
    layout->addWidget(m_client);
    m_list = CreateEmptyListPage(this);
    layout->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(560, 400);
}

void CHistoryDlg::ShowClientHistory(const std::string& clientId, const std::string& nick)
{
    m_clientId = clientId;
    const std::string& name = nick.empty() ? clientId : nick;
    setWindowTitle(QString::fromStdString(FormatResString(kTitleText, name)));
    m_client->setText(
        QString::fromStdString(name == clientId ? clientId : name + " (" + clientId + ")"));
}

} // namespace vexlo
