#include "controls/empty_list_page.h"

#include "core/texts.h"

#include <QLabel>
#include <QPalette>

namespace vexlo {

QWidget* CreateEmptyListPage(QWidget* parent)
{
    auto* page = new QLabel(QString::fromStdString(LoadResString(kEmptyListTextId)), parent);
    page->setObjectName(QString::fromLatin1(kEmptyListPageName));
    page->setAlignment(Qt::AlignCenter);
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Base);
    page->setForegroundRole(QPalette::PlaceholderText);
    return page;
}

} // namespace vexlo
