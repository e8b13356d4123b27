// A second yardstick of the start-up benchmark: a Qt program that shows a dialog with the
// controls of the login dialog (a title, the login and password fields, the reminder link,
// two check boxes and three buttons), does nothing else and ends as soon as its event loop
// runs. Built twice: with Qt Widgets only, and linked with the libraries the program maps
// at start besides Qt's. Next to the bare window it shows what the first text and those
// libraries cost any program before its own work begins.
//
// With "--until-painted" it ends after the dialog's first paint instead, as a program that
// shows its login dialog ends when told to close while the dialog is being made: what
// showing those controls costs at the least.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Ends the event loop once the watched window has had its first paint (the backing store is
// flushed before the queued end runs).
class EndAfterFirstPaint final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_ending) {
            m_ending = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_ending = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Sign in to your account")));
    auto* fields = new QGridLayout;
    auto* login = new QComboBox;
    login->setEditable(true);
    login->addItem(QStringLiteral("operator@example.com"));
    fields->addWidget(new QLabel(QStringLiteral("E-mail:")), 0, 0);
    fields->addWidget(login, 0, 1);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    fields->addWidget(new QLabel(QStringLiteral("Password:")), 1, 0);
    fields->addWidget(password, 1, 1);
    layout->addLayout(fields);
    auto* reminder = new QPushButton(QStringLiteral("Forgot your password?"));
    reminder->setFlat(true);
    layout->addWidget(reminder);
    layout->addWidget(new QCheckBox(QStringLiteral("Remember password")));
    layout->addWidget(new QCheckBox(QStringLiteral("Sign in automatically")));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("Advanced...")));
    buttons->addStretch(1);
    buttons->addWidget(new QPushButton(QStringLiteral("Sign In")));
    buttons->addWidget(new QPushButton(QStringLiteral("Cancel")));
    layout->addLayout(buttons);
    dialog.show();
    EndAfterFirstPaint endAfterPaint;
    if (argc > 1 && std::strcmp(argv[1], "--until-painted") == 0)
        dialog.installEventFilter(&endAfterPaint);
    else
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return QApplication::exec();
}
