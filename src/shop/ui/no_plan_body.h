#pragma once

#include <QWidget>

#include <functional>

class LinkButton;

// The summary card without a plan: a shopping-bag badge, "home.sub.empty.title"
// over "home.sub.empty.subtitle", and the link "home.sub.buy" that runs onBuy.
class NoPlanBody : public QWidget {
    Q_OBJECT

public:
    explicit NoPlanBody(std::function<void()> onBuy, QWidget* parent = nullptr);

    LinkButton* buyButton() const { return m_buy; }

private:
    LinkButton* m_buy;
};
