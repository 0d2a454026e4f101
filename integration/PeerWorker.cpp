#include "integration/PeerWorker.h"
#include "platform/HandOver.h"

#include <QMetaObject>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcPeerWorker, "integration.worker")

PeerWorker::PeerWorker(const QString &name, QObject *parent) : QObject(parent), m_name(name)
{
    m_link->owner = this;
    m_thread = new QThread;
    m_thread->setObjectName(name);
    m_exec = new QObject;
    m_exec->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_exec, &QObject::deleteLater);
    m_thread->start();
}

PeerWorker::~PeerWorker()
{
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->owner = nullptr;
    }
    m_thread->quit();
    if (m_pending.load() > 0 && m_abort)
        m_abort();
    if (m_thread->wait(m_shutdownWait)) {
        delete m_thread;
        return;
    }
    // A call that ignores its own time-outs (a driver stuck in a read): the process is
    // ending or the party is being replaced; the thread finishes on its own and deletes
    // itself, and its answer finds the link cut.
    qCWarning(lcPeerWorker) << m_name << "still busy at shut-down; left to finish";
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

void PeerWorker::enqueue(std::function<void()> job)
{
    ++m_pending;
    handover::post(m_exec, [this, job = std::move(job), link = m_link] {
        job();
        QMutexLocker lock(&link->mutex);
        if (link->owner)
            --m_pending;
    });
}

void PeerWorker::Link::reply(std::function<void()> f)
{
    QMutexLocker lock(&mutex);
    if (owner)
        handover::post(owner, std::move(f));
}
