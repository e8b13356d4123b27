#pragma once

// The callback request list of the main view (tab "Callback Request"): one row per request
// of the callback store with its state, contact data, waiting time and operator; finished
// requests grey. Rows are added and refreshed at once and shown on the next tick of the
// one-second timer (so the initial list is drawn once it is complete, or once its announced
// requests stopped coming); the waiting times follow every fifth tick. A right click opens
// the request's menu. Main thread.

#include "controls/abstract_list.h"
#include "telephony/callback_manager.h"

#include <QColor>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

class QWidget;

namespace vexlo {

// The row of one request; its id is the callback id.
class CallRecord final : public AbstractRecord
{
public:
    explicit CallRecord(const CallItem& item);
    // Fills the cells from the request again.
    void Fill(CallItem& item);
    // Grey for a finished request; invalid (the list's own colour) otherwise.
    QColor GetTextColor() const { return m_textColor; }

    void OnContextMenu(const ReportItemNotify* notify, AbstractList* list) override;
    void OnClick(const ReportItemNotify* notify, AbstractList* list) override;
    void OnDoubleClick(const ReportItemNotify* notify, AbstractList* list) override;
    // Nothing is opened: the texts are the visitor's.
    void OnHyperlink(const ReportItemNotify*, AbstractList*) override {}

private:
    QColor m_textColor;
};

class CallbackControl final : public AbstractList, public CallbackView
{
    Q_OBJECT

public:
    static constexpr int kTimerMs = 1000;
    static constexpr int kWaitingRefreshTicks = 5;

    explicit CallbackControl(QWidget* parent = nullptr);
    ~CallbackControl() override;

    std::string GetListName() const override { return "Callback"; }
    std::string GetLayoutName() const override { return "callbackpage"; }
    void UpdateCaption() override;
    void Reload() override { Populate(); }
    void CreateReport() override;

    void Populate();
    void SelectCallback(const std::string& callbackId);
    // The row of a request; null when none.
    CallRecord* FindRecord(const std::string& callbackId) const;
    // One tick of the timer at now; a list whose announced requests stopped coming is
    // released first.
    void OnTick(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // The texts after a language change.
    void ReloadTexts();

    // CallbackView
    void AddRecord(CallItem& item) override;
    void UpdateRecord(CallItem& item) override;
    void MarkChanged() override { m_changed = true; }
    void SetLoaded(bool loaded) override { m_loaded = loaded; }
    void OnCleared() override;

    bool IsLoaded() const { return m_loaded; }
    bool IsChanged() const { return m_changed; }
    const std::string& GetSelectedCallback() const { return m_selectedCallback; }

    // Where the caption goes (the main view's tab); none: nowhere.
    using CaptionSink = std::function<void(const std::string& caption)>;
    static void SetCaptionSink(CaptionSink sink);

private:
    void AddColumns();

    bool m_loaded = true;
    bool m_changed = false;
    std::string m_selectedCallback;
    int m_ticks = 0;
    QTimer m_timer;
};

// The waiting time as the list shows it: "%dd %dh %d min", "%dh %d min" or "%d min"; empty
// when there is none.
std::string FormatWaitingTime(CallItem& item, std::int64_t now);

// The page, a child of parent.
QWidget* CreateCallbackControl(QWidget* parent);
// The list that exists, or null.
CallbackControl* FindCallbackControl();
// The request menu's presenter for the callback store.
void InstallCallbackMenuPresenter();

} // namespace vexlo
