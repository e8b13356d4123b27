/*
 * Makes the conversations list that serves as a page of the compact window and renews its tab
 * caption, passing both jobs on to the conversations dialog's code.
 */
#include "conversations/ui/lite_conversations_page.h"

#include "conversations/ui/conversations_dlg.h"

namespace vexlo {

QWidget* CreateLiteConversationsPage(QWidget* parent,
                                     std::function<void(const QString&)> setTabCaption,
                                     std::function<void(QChar)> forwardFilterChar)
{
    return CreateConversationsPage(parent,
                                   {std::move(setTabCaption), std::move(forwardFilterChar)});
}

void UpdateLiteConversationsCaption(QWidget* page)
{
    // qobject_cast gives null for a null page or a widget of another class, so such a call changes
    // nothing.
    if (auto* list = qobject_cast<ConversationsDlg*>(page))
        list->UpdateTabCaption();
}

} // namespace vexlo
