#pragma once

#include "home/intro_tour_interface.h"

#include <QObject>

class LocalStorage;

// Whether the intro tour has been done, and whether it is running: `active`
// is true from the moment a tour is about to start until it ends or fails to
// start, and holds the home controller's start-up popups back meanwhile.
// Created at start-up for the whole run; registered as IntroTourInterface too.
class IntroTourController : public QObject, public IntroTourInterface {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    static constexpr char kDoneKey[] = "intro_guide_done";

    explicit IntroTourController(LocalStorage& storage, QObject* parent = nullptr);

    bool active() const override { return m_active; }
    void setActive(bool active);

    // True until "intro_guide_done" is stored true.
    bool shouldShow() const;
    // Stores "intro_guide_done" = true (not awaited; a failed write is logged).
    void markDone();

signals:
    void activeChanged(bool active);

private:
    LocalStorage& m_storage;
    bool m_active = false;
};
