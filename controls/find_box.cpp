/*
 * Makes a modeless find dialog on the first call and brings the same one to the front on later
 * calls. The caller's pointer is the only state kept between calls: it is set when the dialog is
 * made and cleared when the dialog is destroyed. Each press of the button reads the controls
 * afresh and passes their values to the callback.
 */
#include "controls/find_box.h"

#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace vexlo {

bool ShowFindBox(QDialog*& box, QWidget* owner, const QString& title, const QString& objectName,
                 bool wholeWordOption, std::function<void(const FindRequest&)> findNext)
{
    // When a box already exists, the title, object name, whole-word option and callback of this
    // call are ignored; the first call's stay in force.
    const bool made = box == nullptr;
    if (made) {
        auto* dialog = new QDialog(owner);
        dialog->setObjectName(objectName);
        platform::ui::SetPlainWindowTitle(dialog, title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(dialog);
        auto* row = new QHBoxLayout;
        auto* edit = new QLineEdit(dialog);
        edit->setObjectName(QStringLiteral("findText"));
        auto* next = new QPushButton(QStringLiteral("Find Next"), dialog);
        next->setDefault(true);
        row->addWidget(edit, 1);
        row->addWidget(next);
        layout->addLayout(row);
        auto* options = new QHBoxLayout;
        QCheckBox* whole = nullptr;
        if (wholeWordOption) {
            whole = new QCheckBox(QStringLiteral("Match whole word only"), dialog);
            options->addWidget(whole);
        }
        auto* matchCase = new QCheckBox(QStringLiteral("Match case"), dialog);
        auto* up = new QRadioButton(QStringLiteral("Up"), dialog);
        auto* down = new QRadioButton(QStringLiteral("Down"), dialog);
        // The two radio buttons share a parent and so exclude each other; reading "Down" alone is
        // enough to know the direction.
        down->setChecked(true);
        options->addWidget(matchCase);
        options->addWidget(up);
        options->addWidget(down);
        layout->addLayout(options);
        // The captured controls are children of the dialog, which is also the connection's
        // context, so the lambda cannot run after they are gone. The whole-word box may be null,
        // hence the test before it is read.
        QObject::connect(next, &QPushButton::clicked, dialog,
                         [edit, down, matchCase, whole, findNext = std::move(findNext)] {
                             findNext({edit->text(), down->isChecked(), matchCase->isChecked(),
                                       whole && whole->isChecked()});
                         });
        // The pointer is captured by reference: the caller must pass a variable that outlives this
        // call, such as a member, not a local.
        QObject::connect(dialog, &QObject::destroyed, owner, [&box] { box = nullptr; });
        box = dialog;
    }
    box->show();
    box->raise();
    box->activateWindow();
    return made;
}

} // namespace vexlo
