#pragma once

// The program's edit box: a single-line edit in the look every dialog shares (the
// desktop's edit style on the dialog's background). The markup element "EditBox" and many
// dialogs hold one. Main thread.

#include <QLineEdit>

namespace vexlo {

class Edit : public QLineEdit
{
    Q_OBJECT

public:
    explicit Edit(QWidget* parent = nullptr);
    ~Edit() override;
};

} // namespace vexlo
