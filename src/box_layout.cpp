/*
 * Computes rectangles for a vertical stack of items. Each visible item gets its preferred height;
 * a row takes the tallest of its visible children. Spare height is split evenly among growHeight
 * and stretch items, and items are placed top to bottom at the full inner width. A row then splits
 * its width left to right in the same way, growing stretch and growWidth items or shrinking
 * shrinkWidth items when short. Only control items produce Placed entries; stretches and spaces
 * only take room.
 */
#include "box_layout.h"

#include <algorithm>

namespace quillmore {

namespace {

int preferredHeight(const BoxItem& item) {
  if (item.kind != BoxItem::Kind::row) return std::max(item.height, item.minHeight);
  int height = 0;
  for (const auto& child : item.children) {
    if (!child.hidden) height = std::max(height, preferredHeight(child));
  }
  return height;
}

// Splits `total` into `parts` shares that differ by at most one.
int share(int total, int parts, int index) {
  // Example: share(10, 3, i) gives 4, 3, 3 for i = 0, 1, 2, because the remainder of 1 goes to the
  // first index.
  return total / parts + (index < total % parts ? 1 : 0);
}

void layoutRow(const BoxItem& row, BoxRect area, int spacing, std::vector<Placed>& out) {
  std::vector<const BoxItem*> items;
  for (const auto& child : row.children) {
    if (!child.hidden) items.push_back(&child);
  }
  if (items.empty()) return;

  std::vector<int> widths;
  // Spacing is counted only between visible items: n items leave n-1 gaps.
  int used = spacing * static_cast<int>(items.size() - 1);
  int growers = 0;
  for (const BoxItem* item : items) {
    int width = item->kind == BoxItem::Kind::stretch ? 0 : std::max(item->width, item->minWidth);
    widths.push_back(width);
    used += width;
    if (item->kind == BoxItem::Kind::stretch || item->growWidth) ++growers;
  }
  // When there is spare width but no growers, the extra is left unused at the right end of the
  // row.
  int spare = area.width - used;
  if (spare > 0 && growers > 0) {
    int index = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i]->kind == BoxItem::Kind::stretch || items[i]->growWidth) {
        widths[i] += share(spare, growers, index++);
      }
    }
  } else if (spare < 0) {
    // Short of room: shrinkable items give up width, the first ones first.
    int deficit = -spare;
    for (std::size_t i = 0; i < items.size() && deficit > 0; ++i) {
      if (!items[i]->shrinkWidth) continue;
      // Widths start at or above minWidth, so `give` is never negative. Example: with a deficit of
      // 30, a first shrinkable item at 100 with minimum 80 gives 20, and the next gives the
      // remaining 10. If the shrinkable items run out, the row extends past the area.
      int give = std::min(deficit, widths[i] - items[i]->minWidth);
      if (give > 0) {
        widths[i] -= give;
        deficit -= give;
      }
    }
  }

  int x = area.x;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i]->kind == BoxItem::Kind::control) {
      // Each control in a row takes the row's full height.
      out.push_back({items[i]->id, {x, area.y, widths[i], area.height}});
    }
    x += widths[i] + spacing;
  }
}

}  // namespace

std::vector<Placed> LayoutStack(const std::vector<BoxItem>& items, BoxRect area, int margin,
                                int spacing) {
  // The margin applies on all four sides; a margin larger than the area clamps the inner size to
  // 0.
  BoxRect inner{area.x + margin, area.y + margin, std::max(0, area.width - 2 * margin),
                std::max(0, area.height - 2 * margin)};
  std::vector<const BoxItem*> visible;
  for (const auto& item : items) {
    if (!item.hidden) visible.push_back(&item);
  }
  std::vector<Placed> out;
  if (visible.empty()) return out;

  std::vector<int> heights;
  int used = spacing * static_cast<int>(visible.size() - 1);
  int growers = 0;
  for (const BoxItem* item : visible) {
    int height = item->kind == BoxItem::Kind::stretch ? 0 : preferredHeight(*item);
    heights.push_back(height);
    used += height;
    if (item->growHeight || item->kind == BoxItem::Kind::stretch) ++growers;
  }
  // The stack never shrinks. When the items need more than the inner height, spare is 0 and the
  // items extend below the area.
  int spare = std::max(0, inner.height - used);
  int index = 0;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    if (visible[i]->growHeight || visible[i]->kind == BoxItem::Kind::stretch) {
      heights[i] += share(spare, growers, index++);
    }
  }

  int y = inner.y;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    BoxRect rect{inner.x, y, inner.width, heights[i]};
    if (visible[i]->kind == BoxItem::Kind::row) {
      layoutRow(*visible[i], rect, spacing, out);
    } else if (visible[i]->kind == BoxItem::Kind::control) {
      out.push_back({visible[i]->id, rect});
    }
    y += heights[i] + spacing;
  }
  return out;
}

}  // namespace quillmore
