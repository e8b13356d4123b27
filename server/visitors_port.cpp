#include "server/visitors_port.h"

namespace vexlo {

namespace {

// Without the visitors store no visitor is known and nothing is kept.
class NoVisitors final : public VisitorsPort
{
public:
    bool HasVisitor(std::string_view) const override { return false; }
    // 0 is no VisitorState value, so comparing it with kVisitorBusy or kVisitorChatting fails.
    int GetVisitorState(std::string_view) const override { return 0; }
    bool IsOnChatWithMe(std::string_view) const override { return false; }
    void SetExpectedVisitors(int) override {}
    void OnInitialVisitor() override {}
    void UpdateVisitor(const FullVisitorRecord&) override {}
    // The previous operator's string stays as the caller made it.
    void UpdateVisitorOnChat(const VisitorOnChat&, std::string*) override {}
    bool AddGroupVisitor(const std::string&, bool, bool) override { return false; }
    bool UpdateJoiningVisitor(const VisitorGroupJoin&) override { return false; }
    void OnQueuedVisitorMessage(const std::string&, const std::string&) override {}
    void OnVisitorChatClosed(const std::string&) override {}
    void ChangeVisitorPage(const VisitorPageChange&) override {}
    void SetVisitorChatOperator(const std::string&, const std::string&) override {}
    void SetVisitorState(int, std::string_view) override {}
    void RemoveVisitor(std::string_view) override {}
    void ShowVisitorPopup(const std::string&, VisitorPopupKind) override {}
    void CloseVisitorPopup(const std::string&) override {}
};

NoVisitors g_standIn;
VisitorsPort* g_visitors = nullptr; // main thread

} // namespace

VisitorsPort& GetVisitorsPort()
{
    // Chosen anew at each call: a reference kept across SetVisitorsPort still leads to the former
    // store.
    return g_visitors ? *g_visitors : g_standIn;
}

void SetVisitorsPort(VisitorsPort* visitors)
{
    g_visitors = visitors;
}

} // namespace vexlo
