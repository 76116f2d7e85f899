/*
 * Passes the stored progress, particles and two colours to the shared burst painter.
 */
#include "shop/ui/reward_header_painter.h"

void RewardHeaderPainter::paint(QPainter& painter, const QSizeF& size) const {
    ParticleBurstPainter::paint(painter, size, m_progress, m_particles, m_brand, m_accent);
}
