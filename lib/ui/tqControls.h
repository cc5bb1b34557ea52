#pragma once
// The controls of every form, one header a family; including this one brings them all.
#include "tqControls_grid.h"
#include "tqControls_labels.h"
#include "tqControls_lists.h"
#include "tqControls_menu.h"
#include "tqControls_splitter.h"
#include "tqControls_values.h"
