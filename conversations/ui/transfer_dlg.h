#pragma once

// The small modeless window of a file transfer between operators: the file, a progress bar,
// the bytes done out of the size, the rate over the last few seconds, a status line and an
// animation. "Stop" ends the transfer (on the receiving end it reads "Open" once the file
// is complete), "Hide" lets the transfer go on out of sight (the window closes by itself when
// the file went through and comes back when it did not), and "Close window when finished"
// closes it by itself at the end.
//
// The transfer's thread posts its progress to the window's message window; the window reads
// the byte count from the transfer it keeps. The window owns itself. Main thread.

#include "conversations/file_transfer.h"
#include "controls/dialog.h"
#include "platform/win/message.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vexlo {

class TransferHandler;

class TransferDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t kTemplateId = 32915;
    static constexpr int kProgressId = 621;
    static constexpr int kDocumentId = 32914;
    static constexpr int kTransferredId = 32912;
    static constexpr int kTransferredLabelId = 32913;
    static constexpr int kStatusId = 858;
    static constexpr int kStopId = 32916;
    static constexpr int kAnimationId = 32911;
    static constexpr int kRateId = 32909;
    static constexpr int kRateLabelId = 32908;
    static constexpr int kCloseWhenDoneId = 32910;
    static constexpr int kHideId = 1;
    static constexpr int kRatePeriodMs = 500;

    TransferDlg(std::shared_ptr<TransferHandler> transfer, QWidget* parent = nullptr);
    ~TransferDlg() override;

    bool OnInitDialog() override;

    // The message window the transfer posts to.
    platform::HWND GetMessageWindow() const { return m_window; }

    // The window's reactions (the posted messages run them; tests call them too).
    void OnEstablished();
    void OnConnectFailed();
    void OnData(bool received);
    void OnEnded();
    // One look of the rate timer at the tick.
    void OnRateTick(std::uint32_t nowMs);
    // "Stop" (or "Open" after the end) and "Hide".
    void OnStop();
    void OnHide();

    bool IsFinished() const { return m_finished; }
    const std::shared_ptr<TransferHandler>& GetTransfer() const { return m_transfer; }

    // Where "Open" hands a file or folder (the desktop by default; tests record it).
    using FileOpener = std::function<bool(const std::string& path)>;
    static void SetFileOpener(FileOpener opener);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    platform::LRESULT OnMessage(platform::HWND hwnd, platform::UINT message,
                                platform::WPARAM wParam, platform::LPARAM lParam);
    // Lets go of the transfer: it goes on (or has ended) without the window.
    void Detach();
    void ShowProgress(bool force);
    double Transferred() const;
    void SetStatus(std::uint32_t textId);

    std::shared_ptr<TransferHandler> m_transfer;
    bool m_sending;
    std::string m_path;
    std::int64_t m_size;
    bool m_finished = false;
    bool m_firstData = true;
    bool m_detached = false;
    bool m_hiddenUntilEnd = false; // "Hide" put the window away while the transfer runs
    std::uint32_t m_lastTextTick = 0;
    TransferRateMeter m_rate;
    platform::HWND m_window = nullptr;

    QProgressBar* m_progress = nullptr;
    QLabel* m_document = nullptr;
    QLabel* m_transferred = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_hide = nullptr;
    QProgressBar* m_animation = nullptr;
    QLabel* m_rateText = nullptr;
    QCheckBox* m_closeWhenDone = nullptr;
    QTimer* m_timer = nullptr;
};

// Installs the transfers' window (every transfer opened from now on gets one) and their
// open and save dialogs.
void InstallFileTransferWindows();
// Takes both away again (the main window goes).
void UninstallFileTransferWindows();
// Closes every transfer's window, shown or put away; a transfer still running ends with its
// window (the session that started it ended).
void CloseTransferWindows();

} // namespace vexlo
