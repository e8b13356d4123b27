#pragma once

// Completion callbacks of server file transfers, run on the main thread: IRemote hears that
// a download or upload ended; IXMLRemote, the waiter of a server-kept XML document, also
// hears the document's server version. The file-transfer sessions call the first two; the
// version reply ("VAZO0028R") calls OnVersion.

#include <string>

namespace vexlo {

class IRemote
{
public:
    virtual ~IRemote() = default;
    virtual void OnDownloaded(const std::string& name, bool ok) = 0;
    virtual void OnUploaded(const std::string& name, bool ok) = 0;
    // No answer will come: the transfer's completion was dropped (its window went first),
    // the session ended, or a newer request took the waiter's place. A waiter that owns
    // itself lets go here; on the main thread.
    virtual void OnAbandoned() {}
};

class IXMLRemote : public IRemote
{
public:
    // The server's version of the document; the second number is not used.
    virtual void OnVersion(int version, int second) = 0;
};

} // namespace vexlo
