/*
 * Passes connection events down a singly linked chain by nested virtual calls, so an override that
 * doesn't call the base version stops the event there. Ownership is kept per link, so one chain
 * can mix owned and borrowed handlers.
 */
#include "server/handler.h"

namespace vexlo {

Handler::Handler(Handler* next, bool ownsNext) : m_next(next), m_ownsNext(ownsNext) {}

Handler::~Handler()
{
    // Deletion runs on through owned links and stops at the first borrowed one.
    if (m_ownsNext)
        delete m_next;
}

void Handler::SetNext(Handler* next, bool ownsNext)
{
    // Passing the current next again only changes its ownership; deleting it here would leave
    // m_next dangling.
    if (m_ownsNext && m_next != next)
        delete m_next;
    m_next = next;
    m_ownsNext = ownsNext;
}

bool Handler::OnConnected()
{
    return m_next ? m_next->OnConnected() : true;
}

bool Handler::OnTunnelReady()
{
    return m_next ? m_next->OnTunnelReady() : true;
}

void Handler::OnConnectFailed()
{
    if (m_next)
        m_next->OnConnectFailed();
}

void Handler::OnDisconnected(int error)
{
    if (m_next)
        m_next->OnDisconnected(error);
}

bool Handler::OnData(const char* bytes, std::size_t length)
{
    return m_next ? m_next->OnData(bytes, length) : true;
}

bool Handler::OnSent(const char* bytes, std::size_t length)
{
    return m_next ? m_next->OnSent(bytes, length) : true;
}

void Handler::OnTimeout()
{
    if (m_next)
        m_next->OnTimeout();
}

void Handler::PropagateSession(Handler* handler, Session* session)
{
    // SetNext doesn't copy m_session, so a handler linked after this walk keeps its old session
    // until the next one.
    for (Handler* h = handler; h; h = h->m_next)
        h->m_session = session;
}

} // namespace vexlo
