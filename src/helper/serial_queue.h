#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A serial task queue on a worker thread of its own: tasks run one at a time,
// in the order they were posted. Posting never waits for the task.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    // Shuts down (see shutdown()).
    ~SerialQueue();

    const QString& label() const { return m_label; }

    void post(std::function<void()> task);
    // Runs what is already queued, then stops the worker; later posts are
    // dropped. Must not be called from a task of this queue.
    void shutdown();

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};
