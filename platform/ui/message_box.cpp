#include "platform/ui/message_box.h"

#include "platform/ui/plain_text.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QThread>
#include <QWidget>

namespace vexlo::platform::ui {

namespace {

int ResultOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return 0;
    }
}

int ShowOnGuiThread(const MessageBoxRequest& request)
{
    // A box asked for on a worker comes here later: its window may have been closed
    // meanwhile (the operator closed the dialog that started a download), and a window that
    // is gone is never followed; the box is shown on the main window instead, so its word
    // still reaches the operator. The address is only compared, never read through.
    QWidget* parent = static_cast<QWidget*>(request.parent);
    if (parent && !QApplication::allWidgets().contains(parent))
        parent = nullptr;
    if (!parent)
        parent = QApplication::activeWindow();
    // On the heap and watched: the window the box belongs to can be closed while the box is
    // open (a sign-in or sign-out started elsewhere), and takes the box with it.
    QPointer<QMessageBox> box = new QMessageBox(parent);
    SetPlainWindowTitle(box, QString::fromStdString(request.title));
    box->setIcon(request.error ? QMessageBox::Critical : QMessageBox::Information);
    // Texts name files, people and servers' words: plain text, never rich text that would
    // load "<img src>" files or open links.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(request.heading));
    box->setInformativeText(QString::fromStdString(request.text));
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    switch (request.buttons) {
    case MB_OKCANCEL:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MB_YESNOCANCEL:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    default:
        box->setStandardButtons(QMessageBox::Ok);
        break;
    }
    box->exec();
    if (!box)
        return 0; // no button was pressed: nothing is to be done
    const int result = ResultOf(box->standardButton(box->clickedButton()));
    delete box.data();
    return result;
}

} // namespace

int TaskMessageBox::Show(const MessageBoxRequest& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return 0;
    if (QThread::currentThread() == app->thread())
        return ShowOnGuiThread(request);
    int result = 0;
    QMetaObject::invokeMethod(
        app, [&request, &result] { result = ShowOnGuiThread(request); },
        Qt::BlockingQueuedConnection);
    return result;
}

} // namespace vexlo::platform::ui
