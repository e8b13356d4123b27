/*
 * Shows one file transfer in its own window and turns the transfer's messages into status,
 * progress and a final state. The WM_TRANSFER_* messages reach OnMessage through a separate
 * message window, while a timer started on connection samples the rate. m_finished divides a
 * running transfer from an ended one and gives both buttons their second meaning; m_hiddenUntilEnd
 * and m_detached decide whether the window closes itself or comes back at the end.
 * InstallFileTransferWindows hands the transfer code a factory for these windows along with the
 * file choosers.
 */
#include "conversations/ui/transfer_dlg.h"

#include "conversations/ui/received_file_opener.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"
#include "server/transfer_handler.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace vexlo {

namespace {

constexpr std::uint32_t kWaitingTextId = 32925;
constexpr std::uint32_t kConnectedTextId = 32926;
constexpr std::uint32_t kFailedToConnectTextId = 32928;
constexpr std::uint32_t kDownloadingTextId = 32929;
constexpr std::uint32_t kUploadingTextId = 32930;
constexpr std::uint32_t kCompleteTextId = 34203;
constexpr std::uint32_t kInterruptedTextId = 34204;
constexpr std::uint32_t kStalledTextId = 61008;
constexpr std::uint32_t kNotSavedTextId = 61481;
constexpr std::uint32_t kSourceChangedTextId = 61567;
constexpr std::uint32_t kCloseTextId = 329;
constexpr std::uint32_t kOpenTextId = 32951;
constexpr std::uint32_t kNoFileOpenerTextId = 61527;
constexpr std::uint32_t kFileGoneTextId = 61528;
// Limits how often the transferred-bytes text is redrawn while data flows; the progress bar is not
// held back by it.
constexpr std::uint32_t kTextPeriodMs = 100;

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// Returned by reference so that SetFileOpener can assign to it. The opener starts empty, which
// OpenOnDesktop takes as "use the desktop".
TransferDlg::FileOpener& InstalledOpener()
{
    static TransferDlg::FileOpener opener;
    return opener;
}

// An installed opener replaces the desktop entirely: when it returns false there is no second try
// through Qt, and OnStop reports the failure.
bool OpenOnDesktop(const std::string& path)
{
    if (const TransferDlg::FileOpener& opener = InstalledOpener())
        return opener(path);
    // fromLocalFile treats the text as a path, so a "#" or "%" in a file name stays part of the
    // name instead of being parsed as URL syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

} // namespace

// Applies to all transfer windows at once, including those already open, because the opener is
// looked up at each use. Passing an empty opener restores the desktop.
void TransferDlg::SetFileOpener(FileOpener opener)
{
    InstalledOpener() = std::move(opener);
}

// The parameter is moved into m_transfer first, so the later initialisers read the member and
// depend on it being declared before them. Direction, path and size are copied once here; without
// a transfer they become "receiving", an empty path and size 0.
TransferDlg::TransferDlg(std::shared_ptr<TransferHandler> transfer, QWidget* parent)
    : Dialog(kTemplateId, parent), m_transfer(std::move(transfer)),
      m_sending(m_transfer && !m_transfer->IsReceiving()),
      m_path(m_transfer ? m_transfer->GetLocalPath() : std::string()),
      m_size(m_transfer ? m_transfer->GetSize() : 0)
{
    // close() therefore ends the object's life, while hide() keeps it and its message window alive
    // for the transfer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("File transfer"));

    m_document = platform::ui::NewPlainLabel(this);
    // The file's name came from a colleague: shown as characters, never as rich text.
    m_document->setTextFormat(Qt::PlainText);
    m_document->setWordWrap(true);
    platform::ui::SetDlgCtrlID(m_document, kDocumentId);
    m_animation = new QProgressBar(this);
    m_animation->setTextVisible(false);
    m_animation->setMaximumWidth(48);
    platform::ui::SetDlgCtrlID(m_animation, kAnimationId);
    m_progress = new QProgressBar(this);
    platform::ui::SetDlgCtrlID(m_progress, kProgressId);
    auto* transferredLabel = platform::ui::NewPlainLabel(QStringLiteral("Transfered:"), this);
    platform::ui::SetDlgCtrlID(transferredLabel, kTransferredLabelId);
    m_transferred = platform::ui::NewPlainLabel(this);
    platform::ui::SetDlgCtrlID(m_transferred, kTransferredId);
    auto* rateLabel = platform::ui::NewPlainLabel(QStringLiteral("Rate:"), this);
    platform::ui::SetDlgCtrlID(rateLabel, kRateLabelId);
    m_rateText = platform::ui::NewPlainLabel(this);
    platform::ui::SetDlgCtrlID(m_rateText, kRateId);
    m_status = platform::ui::NewPlainLabel(this);
    platform::ui::SetDlgCtrlID(m_status, kStatusId);
    m_closeWhenDone = new QCheckBox(QStringLiteral("Close window when finished"), this);
    platform::ui::SetDlgCtrlID(m_closeWhenDone, kCloseWhenDoneId);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    platform::ui::SetDlgCtrlID(m_stop, kStopId);
    m_hide = new QPushButton(QStringLiteral("Hide"), this);
    platform::ui::SetDlgCtrlID(m_hide, kHideId);
    // Enter is button 1: left to Qt, "Stop" (the first button) would take it and end the
    // transfer, or open the received file.
    m_hide->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(m_animation);
    top->addWidget(m_document, 1);
    auto* figures = new QGridLayout;
    figures->addWidget(transferredLabel, 0, 0);
    figures->addWidget(m_transferred, 0, 1);
    figures->addWidget(rateLabel, 1, 0);
    figures->addWidget(m_rateText, 1, 1);
    figures->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_closeWhenDone, 1);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_hide);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_progress);
    layout->addLayout(figures);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    resize(360, 190);

    // Only created here; OnEstablished starts it, so no rate is sampled while waiting for the
    // connection.
    m_timer = new QTimer(this);
    m_timer->setInterval(kRatePeriodMs);
    connect(m_timer, &QTimer::timeout, this, [this] { OnRateTick(platform::GetTickCount()); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(m_hide, &QPushButton::clicked, this, [this] { OnHide(); });

    // The handler captures this, so the message window must not outlive the dialog; the destructor
    // destroys it.
    m_window = platform::CreateMessageWindow(
        [this](platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
               platform::LPARAM lParam) { return OnMessage(hwnd, message, wParam, lParam); },
        "TransferDlg");
}

// The transfer is made to forget the handle before the handle is destroyed. The comparison leaves
// the transfer alone if it has meanwhile been given another window.
TransferDlg::~TransferDlg()
{
    if (m_transfer && m_transfer->GetWindow() == m_window)
        m_transfer->SetWindow(nullptr);
    if (m_window)
        platform::DestroyWindow(m_window);
}

bool TransferDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_closeWhenDone->setChecked(false);
    // The animation stands at its first frame until the connection is up.
    m_animation->setRange(0, 1);
    m_animation->setValue(0);
    m_document->setText(QString::fromStdString(m_path));
    SetStatus(kWaitingTextId);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_rateText->setText(QString::fromStdString(FormatTransferRate(0)));
    m_transferred->setText(QString::fromStdString(FormatTransferProgress(0, double(m_size))));
    // The title takes just the last part of the path, while m_document shows all of it.
    const QString name = QString::fromStdString(std::filesystem::path(m_path).filename().string());
    platform::ui::SetPlainWindowTitle(this, platform::ui::PlainWindowTitle(this) +
                                                QLatin1Char(' ') +
                                                platform::ui::IsolateDirection(name));
    return true;
}

// The transfer messages serve only as signals: their parameters are not read, and the handlers ask
// m_transfer for its current state, so a message handled late still shows up-to-date figures.
platform::LRESULT TransferDlg::OnMessage(platform::HWND hwnd, platform::UINT message,
                                         platform::WPARAM wParam, platform::LPARAM lParam)
{
    switch (message) {
    case WM_TRANSFER_RECEIVED:
        OnData(true);
        return 0;
    case WM_TRANSFER_SENT:
        OnData(false);
        return 0;
    case WM_TRANSFER_ENDED:
        OnEnded();
        return 0;
    case WM_TRANSFER_ESTABLISHED:
        OnEstablished();
        return 0;
    case WM_TRANSFER_CONNECT_FAILED:
        OnConnectFailed();
        return 0;
    default:
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void TransferDlg::SetStatus(std::uint32_t textId)
{
    m_status->setText(Text(textId));
}

// A double holds whole numbers exactly up to 2^53, so casting back for the comparison with m_size
// in OnEnded loses nothing below that.
double TransferDlg::Transferred() const
{
    return m_transfer ? static_cast<double>(m_transfer->GetBytesDone()) : 0.0;
}

void TransferDlg::OnEstablished()
{
    // A connection message handled after the end would otherwise restart the timer and the
    // animation that OnEnded stopped.
    if (m_finished)
        return;
    SetStatus(kConnectedTextId);
    const std::uint32_t now = platform::GetTickCount();
    // Counting from now, the first text refresh in ShowProgress waits until more than
    // kTextPeriodMs has passed.
    m_lastTextTick = now;
    // The rate starts from the bytes already done, so that they are not counted as a burst in the
    // first sample.
    m_rate.Start(now, static_cast<std::int64_t>(Transferred()));
    m_timer->start();
    // Running without end while data flows.
    m_animation->setRange(0, 0);
}

void TransferDlg::OnConnectFailed()
{
    // Also after Escape hid it: the failure is told, behind a modal window that waits.
    show();
    platform::ui::RaiseBelowModal(*this, false);
    // Set before OnEnded runs, which then skips choosing a status and leaves the connection
    // failure on display. The ended message is posted rather than handled directly, so the rest of
    // this method completes first and OnEnded only resets the controls.
    m_finished = true;
    platform::PostMessage(m_window, WM_TRANSFER_ENDED, 0, 0);
    SetStatus(kFailedToConnectTextId);
}

void TransferDlg::OnData(bool received)
{
    if (m_finished)
        return;
    // The first block replaces the "connected" status with the direction of the transfer; later
    // blocks leave the status alone.
    if (m_firstData) {
        SetStatus(received ? kDownloadingTextId : kUploadingTextId);
        m_firstData = false;
    }
    ShowProgress(false);
}

// Moves the bar on every call but rewrites the text only after a pause, unless force asks for the
// final figures.
void TransferDlg::ShowProgress(bool force)
{
    const double transferred = Transferred();
    // An empty file, or one of unknown size, would divide by zero.
    if (m_size > 0) {
        // Multiplying as double avoids integer overflow on large files, and the cast drops the
        // fraction: 1500 of 4000 bytes is 37.5, shown as 37.
        const int percent = static_cast<int>(transferred * 100.0 / static_cast<double>(m_size));
        if (percent > 0)
            m_progress->setValue(percent);
    }
    const std::uint32_t now = platform::GetTickCount();
    // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 110 the
    // difference is 116, which is over 100, so the text is refreshed.
    if (force || now - m_lastTextTick > kTextPeriodMs) {
        m_lastTextTick = now;
        m_transferred->setText(QString::fromStdString(
            FormatTransferProgress(transferred, static_cast<double>(m_size))));
    }
}

void TransferDlg::OnRateTick(std::uint32_t nowMs)
{
    // Without a new rate from the sampler the previous text stays.
    if (!m_rate.Sample(nowMs, static_cast<std::int64_t>(Transferred())))
        return;
    m_rateText->setText(QString::fromStdString(FormatTransferRate(m_rate.GetRate())));
}

// Brings the window to its final state, either from a running transfer or after OnConnectFailed,
// and then decides whether it closes, stays as it is or reappears.
void TransferDlg::OnEnded()
{
    m_timer->stop();
    m_rateText->setText(QString::fromStdString(FormatTransferRate(0)));
    m_animation->setRange(0, 1);
    m_animation->setValue(0);
    bool complete = false;
    // m_finished is already set when OnConnectFailed posted this message; its status text must
    // then survive.
    if (!m_finished) {
        m_finished = true;
        ShowProgress(true);
        // Both the transfer's own verdict and the byte count must agree: 3999 of 4000 bytes is not
        // complete, whatever IsComplete() says.
        complete = m_transfer && m_transfer->IsComplete() &&
                   static_cast<std::int64_t>(Transferred()) == m_size;
        const int saveError = m_transfer ? m_transfer->GetSaveError() : 0;
        if (!complete && saveError != 0) {
            // The disk, not the colleague: sending again to the same place would fail again.
            m_status->setText(QString::fromStdString(
                FormatResString(kNotSavedTextId, std::system_category().message(saveError))));
        } else {
            // The first matching reason wins, so a changed source file is named even if the
            // transfer also stalled, and "interrupted" is left for ends without a known cause.
            SetStatus(complete                                      ? kCompleteTextId
                      : m_transfer && m_transfer->IsSourceChanged() ? kSourceChangedTextId
                      : m_transfer && m_transfer->IsStalled()       ? kStalledTextId
                                                                    : kInterruptedTextId);
        }
    } else {
        complete = m_transfer && m_transfer->IsComplete();
    }
    m_hide->setText(Text(kCloseTextId));
    // The sender has nothing to open, so its button is only disabled; the receiver's "Stop" turns
    // into "Open".
    if (m_sending) {
        m_stop->setEnabled(false);
    } else {
        m_stop->setText(Text(kOpenTextId));
        // Only a file that arrived whole can be opened.
        m_stop->setEnabled(complete);
    }
    // The colleague's refusal, or their sign-out before they answered, has a box of its own:
    // a window put away stays away for it, as for a file that went through, rather than
    // tell the same end a second time.
    const bool toldElsewhere = !complete && m_transfer && m_transfer->IsEndedByPeer();
    // Only a transfer that went through closes by itself: a window that vanished on a failure
    // would look just like a file that arrived.
    if (((m_closeWhenDone->isChecked() || m_hiddenUntilEnd) && complete) ||
        (m_hiddenUntilEnd && toldElsewhere)) {
        Detach();
        close();
        return;
    }
    // A failure is told also after Escape or "Hide" put the window away (it is still the
    // transfer's), behind a modal window that waits.
    if (!complete && !toldElsewhere && !m_detached && !isVisible()) {
        show();
        platform::ui::RaiseBelowModal(*this, false);
    }
}

// While the transfer runs the button stops it; after the end it opens the received file or, when
// ReceivedFileOpenTarget prefers it, the folder.
void TransferDlg::OnStop()
{
    if (m_finished) {
        if (!m_sending) {
            const std::string target = ReceivedFileOpenTarget(m_path);
            // The file may have been moved or deleted since it arrived, so a missing target gets
            // its own message, apart from having no program to open it.
            if (!QFileInfo::exists(QString::fromStdString(target))) {
                LogColor(kLogRed, "Cannot open %s: it is not there", target.c_str());
                ShowOpenFailure(IsolateText(target), LoadResString(kFileGoneTextId),
                                static_cast<QWidget*>(this));
            } else if (!OpenOnDesktop(target)) {
                LogColor(kLogRed, "Cannot open %s", target.c_str());
                ShowOpenFailure(IsolateText(target), LoadResString(kNoFileOpenerTextId),
                                static_cast<QWidget*>(this));
            }
        }
        return;
    }
    // Nothing in the window changes here; the final state is set when WM_TRANSFER_ENDED is
    // handled.
    if (m_transfer)
        m_transfer->StopTransfer(true);
}

void TransferDlg::OnHide()
{
    // After the end the button reads "Close".
    if (m_finished) {
        Detach();
        close();
        return;
    }
    // The transfer goes on out of sight. The window stays its own: it closes by itself once the
    // file went through, and comes back with the reason when it did not, which the operator
    // would otherwise never learn.
    m_hiddenUntilEnd = true;
    // Not close(), which would run closeEvent and stop the transfer.
    hide();
}

// Cuts the tie to the transfer, and m_detached keeps OnEnded from showing the window again. It can
// run twice, as when OnHide calls it and closeEvent follows.
void TransferDlg::Detach()
{
    m_detached = true;
    if (m_transfer && m_transfer->GetWindow() == m_window)
        m_transfer->SetWindow(nullptr);
}

void TransferDlg::reject()
{
    // Escape only hides the window: the transfer keeps it and it may still close itself.
    hide();
}

void TransferDlg::closeEvent(QCloseEvent* event)
{
    // The caption's close stops a running transfer; "Hide" has let go of it already.
    const bool attached = !m_detached;
    // Detach sets m_detached, so the flag had to be read before this call, or a running transfer
    // would not be stopped. Detaching ahead of StopTransfer also means the stop no longer reports
    // to a window that is closing.
    Detach();
    if (attached && !m_finished && m_transfer)
        m_transfer->StopTransfer(true);
    Dialog::closeEvent(event);
}

void InstallFileTransferWindows()
{
    // The transfer code receives the message window's handle, not the dialog. The dialog frees
    // itself on close and holds a shared pointer, so the transfer object lives at least as long as
    // its window.
    SetTransferWindowFactory([](const std::shared_ptr<TransferHandler>& transfer) {
        auto* dlg = new TransferDlg(transfer);
        dlg->Create(TransferDlg::kTemplateId, nullptr);
        return dlg->GetMessageWindow();
    });
    TransferFileDialogs& dialogs = GetTransferFileDialogs();
    // Cancelling either chooser gives an empty string.
    dialogs.chooseFileToSend = [] {
        const QString path = QFileDialog::getOpenFileName(nullptr, QString());
        return path.toStdString();
    };
    dialogs.chooseSaveTarget = [](const std::string& proposedName) {
        const QString name = QString::fromStdString(proposedName);
        const QString suffix = QFileInfo(name).suffix();
        QFileDialog dialog(nullptr, QString(), name);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(name);
        // A name typed without an extension gets the proposed one: for "report.pdf", typing "copy"
        // saves "copy.pdf". ReceivedFileOpenTarget judges by the extension too, so without it
        // "Open" would lead only to the folder.
        if (!suffix.isEmpty())
            dialog.setDefaultSuffix(suffix);
        // Qt asks before replacing a file.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::string();
        return dialog.selectedFiles().front().toStdString();
    };
}

void UninstallFileTransferWindows()
{
    SetTransferWindowFactory(nullptr);
    GetTransferFileDialogs() = {};
}

// topLevelWidgets() returns a list by value and includes hidden windows, so closing during the
// loop does not disturb it and windows put away with "Hide" are reached too. Each close goes
// through closeEvent, which stops a transfer still running in an attached window.
void CloseTransferWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* transfer = qobject_cast<TransferDlg*>(window))
            transfer->close();
    }
}

} // namespace vexlo
