#pragma once

// The find box of a text view: the text, "Find Next", "Match case" (and, where the view can,
// "Match whole word only") and the direction. One box per owner, made at the first request
// and raised at the next; it frees itself when closed. Main thread.

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace vexlo {

struct FindRequest
{
    QString text;
    bool down = true;
    bool matchCase = false;
    bool wholeWord = false;
};

// Shows the owner's box, making it into box when there is none (box goes back to null when
// the box is closed). "Find Next" hands the request to findNext. True when it was made now.
bool ShowFindBox(QDialog*& box, QWidget* owner, const QString& title, const QString& objectName,
                 bool wholeWordOption, std::function<void(const FindRequest&)> findNext);

} // namespace vexlo
