// A second yardstick of the start-up benchmark: a Qt program that shows a dialog with the
// controls of the login dialog (a title, the login and password fields, the reminder link,
// two check boxes and three buttons), does nothing else and ends as soon as its event loop
// runs. Built twice: with Qt Widgets only, and linked with the libraries the program maps
// at start besides Qt's. Next to the bare window it shows what the first text and those
// libraries cost any program before its own work begins.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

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
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return QApplication::exec();
}
