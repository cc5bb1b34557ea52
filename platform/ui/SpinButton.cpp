/*
 * Builds the spin button from two auto-repeating arrow buttons stacked flush, passing each click
 * through Guarded to the owner's OnUpClick or OnDownClick with the spin button as sender.
 */
#include "SpinButton.h"
#include "ExceptionGuard.h"
#include <QToolButton>
#include <QVBoxLayout>

TSpinButton::TSpinButton(QWidget *parent) : QWidget(parent), FUp(new QToolButton(this)), FDown(new QToolButton(this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (auto [button, arrow] : {std::pair{FUp, Qt::UpArrow}, {FDown, Qt::DownArrow}}) {
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    // Clicking an arrow leaves keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(button);
  }
  connect(FUp, &QToolButton::clicked, this, [this] { Guarded([this] { OnUpClick(this); }); });
  connect(FDown, &QToolButton::clicked, this, [this] { Guarded([this] { OnDownClick(this); }); });
  resize(16, 22);
}
