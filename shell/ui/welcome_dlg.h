#pragma once

// The modeless "Welcome screen": one markup page control that shows a set of linked pages
// (the welcome page of the session's product, guides, what's new, the account manager, the
// customer-chat beginners' page and the small wizard that signs the operator on to the Vexlo
// network). Every link, button, check box, radio button and edit box of the pages carries a
// Tag, and one handler acts on it. "Show this window at startup" writes "QuickStart" at once.
// The window deletes itself when closed. Main thread.

#include "controls/dialog.h"

#include <QPointer>

#include <cstdint>
#include <string>

class QLineEdit;

namespace vexlo {

class MarkupElement;
class MarkupStatic;
struct MarkupEventArgs;

class WelcomeDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34962;
    static constexpr int kPageId = 870;

    explicit WelcomeDlg(QWidget* parent = nullptr);
    ~WelcomeDlg() override;

    bool OnInitDialog() override;
    // The page handler: acts on the Tag of the element that raised the event.
    void OnPageEvent(MarkupElement& sender, MarkupEventArgs& args);
    // "Connect" of the wizard: stores the Vexlo account and signs it on.
    void LogIntoVexlo();
    void OnCancel();

    // The pages, as markup texts.
    std::string BuildComWelcomePage() const;
    std::string BuildCCWelcomePage() const;
    std::string BuildAccountsPage(bool administrator) const;
    std::string BuildComLearnMorePage() const;
    std::string BuildComGuidePage(int number) const;
    std::string BuildComWhatsNewPage() const;
    std::string BuildCCLearnMorePage() const;
    std::string BuildCCWhatsNewPage() const;
    std::string BuildCCGuidePage(int number) const;
    std::string BuildCCQuickStartPage() const;
    std::string BuildVexloAccountPage() const;
    std::string BuildVexloLoginPage() const;

    MarkupStatic* GetPage() const { return m_page; }
    bool IsExistingAccount() const { return m_existingAccount; }

protected:
    void reject() override;

private:
    void ShowPage(const std::string& markup);
    void ShowWelcomePage();
    // Tells the operator that a window the page links to could not be opened.
    void ReportNotOpened();

    MarkupStatic* m_page = nullptr;
    bool m_existingAccount = false;
    QPointer<QLineEdit> m_numberBox;
    QPointer<QLineEdit> m_passwordBox;
};

} // namespace vexlo
