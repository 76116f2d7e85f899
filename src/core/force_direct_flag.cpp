/*
 * Holds one process-wide flag, stored before valueChanged goes out so slots read the new value.
 */
#include "core/force_direct_flag.h"

ForceDirectFlag& ForceDirectFlag::instance() {
    static ForceDirectFlag flag;
    return flag;
}

void ForceDirectFlag::set(bool value) {
    if (m_value == value) return;
    m_value = value;
    emit valueChanged(value);
}

#include "moc_force_direct_flag.cpp"
