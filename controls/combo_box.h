#pragma once

// The program's combo box, in the look every dialog shares. The calendar's date combo
// derives from it. Main thread.

#include <QComboBox>

namespace vexlo {

class ComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ComboBox(QWidget* parent = nullptr);
    ~ComboBox() override;
};

} // namespace vexlo
