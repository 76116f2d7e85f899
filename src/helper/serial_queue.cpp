#include "serial_queue.h"

#include <pthread.h>

SerialQueue::SerialQueue(QString label) : m_label(std::move(label)) {
    m_thread = std::thread([this] { run(); });
    // Linux limits thread names to 15 bytes; the start of the label is enough to spot it.
    pthread_setname_np(m_thread.native_handle(), m_label.left(15).toUtf8().constData());
}

SerialQueue::~SerialQueue() {
    shutdown();
}

void SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void SerialQueue::shutdown() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // A task that throws must not take the queue, and with it every
        // later request, down with it.
        try {
            task();
        } catch (...) {
        }
    }
}
