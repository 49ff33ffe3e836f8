#include "box_layout.h"

#include <gtest/gtest.h>

#include <map>

namespace quillmore {
namespace {

using Kind = BoxItem::Kind;

BoxItem control(int id, int width, int height) {
  BoxItem item;
  item.id = id;
  item.width = width;
  item.height = height;
  return item;
}
BoxItem stretch() {
  BoxItem item;
  item.kind = Kind::stretch;
  return item;
}
BoxItem row(std::vector<BoxItem> children) {
  BoxItem item;
  item.kind = Kind::row;
  item.children = std::move(children);
  return item;
}

std::map<int, BoxRect> byId(const std::vector<Placed>& placed) {
  std::map<int, BoxRect> out;
  for (const auto& p : placed) out[p.id] = p.rect;
  return out;
}

// A stack shaped like the main window: a row with a spring between two
// controls, a fixed space, a field with a button, a hidden bar and a pane
// that takes the rest.
TEST(BoxLayout, StackWithRowsSpacesAndAGrowingPane) {
  BoxItem space;
  space.kind = Kind::space;
  space.height = 6;
  BoxItem field = control(3, 50, 24);
  field.growWidth = true;
  BoxItem bar = control(5, 10, 16);
  bar.hidden = true;
  BoxItem pane = control(6, 10, 40);
  pane.growHeight = true;
  std::vector<BoxItem> items{row({control(1, 333, 72), stretch(), control(2, 120, 30)}), space,
                             row({field, control(4, 90, 28)}), bar, pane};

  auto placed = byId(LayoutStack(items, {0, 0, 600, 400}, 9, 6));
  EXPECT_EQ(placed[1], (BoxRect{9, 9, 333, 72}));
  EXPECT_EQ(placed[2], (BoxRect{600 - 9 - 120, 9, 120, 72}));  // at the right edge
  // 9 + 72 + 6 + 6 (space) + 6
  EXPECT_EQ(placed[3], (BoxRect{9, 99, 600 - 18 - 6 - 90, 28}));
  EXPECT_EQ(placed[4], (BoxRect{600 - 9 - 90, 99, 90, 28}));
  EXPECT_FALSE(placed.contains(5));  // hidden: no place, no spacing
  EXPECT_EQ(placed[6], (BoxRect{9, 133, 582, 400 - 9 - 133}));

  items[3].hidden = false;  // the bar appears and the pane gives way
  placed = byId(LayoutStack(items, {0, 0, 600, 400}, 9, 6));
  EXPECT_EQ(placed[5], (BoxRect{9, 133, 582, 16}));
  EXPECT_EQ(placed[6], (BoxRect{9, 155, 582, 400 - 9 - 155}));
}

TEST(BoxLayout, MinimumSizesAndShrinkingWhenShort) {
  BoxItem start = control(1, 80, 20);
  start.minWidth = 210;
  start.minHeight = 34;
  BoxItem status = control(2, 500, 20);
  status.shrinkWidth = true;
  std::vector<BoxItem> items{row({start, stretch()}), row({status, stretch(), control(3, 120, 20)})};

  auto placed = byId(LayoutStack(items, {10, 20, 400, 300}, 9, 6));
  EXPECT_EQ(placed[1], (BoxRect{19, 29, 210, 34}));
  // 382 wide inside: the status label gives up what the timer needs.
  EXPECT_EQ(placed[2], (BoxRect{19, 69, 382 - 6 - 6 - 120, 20}));
  EXPECT_EQ(placed[3], (BoxRect{19 + 382 - 120, 69, 120, 20}));
}

}  // namespace
}  // namespace quillmore
