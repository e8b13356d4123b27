/*
 * Gives core code its access to the session through the SessionServices interface, so that core
 * need not include server headers. One stateless object forwards each call: session questions and
 * transfers go to the context that GetSessionContext() returns at that moment, web requests to
 * HttpSession, and the rest to free functions. InstallServerLinkServices() must run before core
 * can reach the session this way.
 */
#include "server/session_services.h"

#include "core/session_services.h"
#include "server/http_session.h"
#include "server/message_handlers.h"
#include "server/partial_files.h"
#include "server/session_context.h"

namespace vexlo {

namespace {

class SessionRecordServices final : public SessionServices
{
public:
    std::string GetAccountNumber() const override { return GetSessionContext().GetAccountNumber(); }
    // The login reply sets this as local clock minus server time: local 1000 and server 940 give
    // 60, so subtracting it from a local time gives server time.
    std::int64_t GetTimeDifference() const override
    {
        return GetSessionContext().loginInfo.timeDifference;
    }
    int GetStatus() const override { return GetSessionContext().status; }
    int GetPreviousStatus() const override { return GetSessionContext().previousStatus; }
    void SetStatus(int status) override { GetSessionContext().SetStatus(status); }
    bool IsSignedIn() const override { return GetSessionContext().signedIn; }
    bool IsSessionReady() const override { return GetSessionContext().sessionReady; }
    bool IsSignedOut() const override { return GetSessionContext().signedOut; }
    bool IsCommunicatorMode() const override { return GetSessionContext().communicatorMode; }
    std::string GetAccountProperty(std::string_view key) const override
    {
        return GetSessionContext().GetAccountProperty(key);
    }
    bool GetAccountFlag(std::string_view key) const override
    {
        return GetSessionContext().GetAccountFlag(key);
    }
    std::string GetPluginUpdateUrl(const char16_t* pluginName) const override
    {
        return GetSessionContext().GetPluginUpdateUrl(pluginName);
    }
    // FileVersionHandler removes the waiter from xmlVersionWaiters before calling OnVersion, so
    // the pointer must stay valid until that answer comes.
    bool RequestXmlVersion(std::string_view documentName, IXMLRemote* waiter) override
    {
        return GetSessionContext().RequestXmlVersion(documentName, waiter);
    }
    bool StartDownload(const std::string& localPath, const std::string& remoteName,
                       IRemote* callback) override
    {
        return GetSessionContext().StartDownload(localPath, remoteName, callback);
    }
    bool StartUpload(const std::string& localPath, const std::string& remoteName, IRemote* callback,
                     bool xml) override
    {
        return GetSessionContext().StartUpload(localPath, remoteName, callback, xml);
    }
    void RegisterMessageService() override { RegisterServerMessageService(); }
    bool HttpGetBytes(const std::string& url, std::string& bytes, std::size_t limit) override
    {
        return HttpSession::GetBytes(url, bytes, limit);
    }
    bool HttpGetFile(const std::string& url, const std::string& localPath,
                     HttpFileFailure* failure) override
    {
        return HttpSession::GetFile(url, localPath, failure);
    }
    // Without the vexlo:: qualifier the name would resolve to this method, which would then call
    // itself without end.
    void RegisterPartialFile(const std::string& path) override { vexlo::RegisterPartialFile(path); }
    void ForgetPartialFile(const std::string& path) override { vexlo::ForgetPartialFile(path); }
};

} // namespace

void InstallServerLinkServices()
{
    // Static because core keeps using the pointer after this function returns; a repeated call
    // installs the same object again.
    static SessionRecordServices services;
    SetSessionServices(&services);
}

} // namespace vexlo
