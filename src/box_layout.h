// box_layout.h: the window's layout rule, apart from any toolkit: a vertical
// stack of items, some of them horizontal rows, with margins and spacing.
// Sizes are device pixels; the caller scales and measures. Pure functions.
#pragma once

#include <vector>

namespace quillmore {

struct BoxRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const BoxRect&, const BoxRect&) = default;
};

struct BoxItem {
  enum class Kind { control, stretch, space, row };
  Kind kind = Kind::control;
  int id = -1;               // the control's number, for Kind::control
  int width = 0;             // preferred (or, for a space, fixed) size
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  bool growWidth = false;    // in a row: takes a share of the spare width
  bool growHeight = false;   // in the stack: takes a share of the spare height
  bool shrinkWidth = false;  // in a row: gives up width (down to minWidth) when short
  bool hidden = false;       // takes no space, and no spacing around it
  std::vector<BoxItem> children;  // the row's items
};

struct Placed {
  int id;
  BoxRect rect;
};

// Places the stack's controls inside `area`. Items of the stack take the
// area's inner width; rows place their items left to right at the row's
// height. Spare height goes to growHeight items, spare width in a row to
// stretch and growWidth items, in equal shares.
std::vector<Placed> LayoutStack(const std::vector<BoxItem>& items, BoxRect area, int margin,
                                int spacing);

}  // namespace quillmore
