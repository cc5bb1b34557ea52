#pragma once
// What the controls' sources share.
#include "tqControls_labels.h"

namespace tqControlsDetail {
// Sets up the one bound label of a panel or combo box.
inline TtqBoundLabel *SetupSingleLabel(QWidget *control) {
  auto *label = new TtqBoundLabel(control);
  label->SetFocusControl(control);
  return label;
}
} // namespace tqControlsDetail
